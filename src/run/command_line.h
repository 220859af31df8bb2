// What the command line asks for, read by one table of options.
#ifndef TOLMERE_RUN_COMMAND_LINE_H_
#define TOLMERE_RUN_COMMAND_LINE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolmere {

enum class Mode {
  kConvert,    // tolmere EXPORT
  kCheck,      // tolmere --check EXPORT: a dry run
  kHelp,       // tolmere --help
  kVersion,    // tolmere --version
  kUndo,       // tolmere --undo: the last completed run in the board taken back
  kCheckUndo,  // tolmere --check --undo: what --undo would do, a dry run
  kInvalid,    // anything else: an unknown option, options that do not go together, no export or more
};

// Whether a mode converts an export: then the command line names exactly one.
enum class Operand { kNone, kExport };

// One option: its name as written, the mode it asks for and that mode's
// operand; and the one other option it may be given with, with the mode the
// two ask for together (the same operand). An option with no partner stands
// alone. Two options go together only through such a row; any other pair,
// the same option twice and three options are a wrong command line.
struct OptionRow {
  std::string_view name;
  Mode mode;
  Operand operand;
  std::string_view partner;
  Mode mode_with_partner;
};

// Every option, one row each. An argument is an option when it begins with
// "--" or is the name of a row, until an argument "--", after which every
// argument is a file name; any other argument is a file name ("-" and
// "-x.asc" among them, and on Windows "/check", a path there). A new option
// is one row, and so is a second name for a mode; an option that also goes
// with one other names it as its partner.
// clang-format off
inline constexpr OptionRow kOptions[] = {
    // name       mode            operand           partner  mode with the partner
    {"--check",   Mode::kCheck,   Operand::kExport, "",      Mode::kInvalid},
    {"--help",    Mode::kHelp,    Operand::kNone,   "",      Mode::kInvalid},
    {"-h",        Mode::kHelp,    Operand::kNone,   "",      Mode::kInvalid},
    {"--version", Mode::kVersion, Operand::kNone,   "",      Mode::kInvalid},
    {"--undo",    Mode::kUndo,    Operand::kNone,   "--check", Mode::kCheckUndo},
#ifdef _WIN32
    {"/?",        Mode::kHelp,    Operand::kNone,   "",      Mode::kInvalid},  // as the host's programs ask
#endif
};
// clang-format on

// What is wrong with a command line of Mode::kInvalid, as far as it shows.
enum class Mistake {
  kNone,             // a valid command line
  kUnknownOption,    // `word`: the first option given that no row names
  kNoFileName,       // a mode that converts an export, without its file name
  kFileNames,        // a mode that converts an export, with `file_names` of them
  kTakesNoFileName,  // `word`, an option of Operand::kNone, with the file name (or "--") `other`
  kTwice,            // `word` given twice
  kNotTogether,      // `word` and `other`, options that do not go together (the first such pair)
};

struct CommandLine {
  Mode mode = Mode::kInvalid;
  std::string export_path;  // the export's path as given, for a mode with Operand::kExport
  Mistake mistake = Mistake::kNone;
  std::string word;  // the words the mistake names, as given
  std::string other;
  std::int32_t file_names = 0;  // the file names given, for kFileNames
};

// Reads `arguments` (without the program name) by `options`. No option asks
// to convert the one export. A mode of Operand::kNone takes no file name and
// no "--"; one of Operand::kExport takes exactly one file name. Anything else
// gives Mode::kInvalid and its mistake; an unknown option is named before
// any other.
CommandLine parse_command_line(std::span<const std::string> arguments,
                               std::span<const OptionRow> options = kOptions);

// True when `argument`, taken as a file name, is written as the host's own
// programs write an option (Windows: it begins with "/"), so that a user may
// have meant one.
bool written_as_host_option(std::string_view argument);

}  // namespace tolmere

#endif  // TOLMERE_RUN_COMMAND_LINE_H_
