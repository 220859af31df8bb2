// What the command line asks for, read by one table of options.
#ifndef TOLMERE_RUN_COMMAND_LINE_H_
#define TOLMERE_RUN_COMMAND_LINE_H_

#include <array>
#include <cstddef>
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
  kMerge,          // tolmere --merge EXPORT: the articles index.cgi lists now kept ahead of the converted ones
  kCheckMerge,     // tolmere --check --merge EXPORT: a dry run of --merge
  kMap,            // tolmere --map: the map of numbers to file stems of the last completed run
  kCheckMap,       // tolmere --check --map EXPORT: the map the run would make, a dry run
  kCheckMergeMap,  // tolmere --check --merge --map EXPORT: the map a merged run would make
  kInvalid,    // anything else: an unknown option, options that do not go together, no export or more
};

// Whether a mode converts an export: then the command line names exactly one.
enum class Operand { kNone, kExport };

// One option: its name as written, and the mode it asks for alone with that
// mode's operand (kInvalid: it never stands alone).
struct OptionRow {
  std::string_view name;
  Mode mode;
  Operand operand;
};

// Options that go together: the set of them, in any order, and the mode
// they ask for with its operand. Any other set of two or more options, and
// the same option twice, is a wrong command line.
inline constexpr std::size_t kMostTogether = 3;
struct TogetherRow {
  std::array<std::string_view, kMostTogether> names;  // the options; "" fills the rest
  Mode mode;
  Operand operand;
};

// Every option, one row each. An argument is an option when it begins with
// "--" or is the name of a row, until an argument "--", after which every
// argument is a file name; any other argument is a file name ("-" and
// "-x.asc" among them, and on Windows "/check", a path there). A new option
// is one row, and so is a second name for a mode. Operand::kExport: the
// command line names one export (a file); kNone: no file name at all.
// clang-format off
inline constexpr OptionRow kOptions[] = {
    // name       mode alone      its operand
    {"--check",   Mode::kCheck,   Operand::kExport},
    {"--help",    Mode::kHelp,    Operand::kNone},
    {"-h",        Mode::kHelp,    Operand::kNone},
    {"--version", Mode::kVersion, Operand::kNone},
    {"--undo",    Mode::kUndo,    Operand::kNone},
    {"--merge",   Mode::kMerge,   Operand::kExport},
    {"--map",     Mode::kMap,     Operand::kNone},
#ifdef _WIN32
    {"/?",        Mode::kHelp,    Operand::kNone},  // as the host's programs ask
#endif
};

// Which options go together, and whether they then take the export.
inline constexpr TogetherRow kTogether[] = {
    // options                             mode                  operand
    {{"--check", "--undo", ""},            Mode::kCheckUndo,     Operand::kNone},
    {{"--check", "--merge", ""},           Mode::kCheckMerge,    Operand::kExport},
    {{"--check", "--map", ""},             Mode::kCheckMap,      Operand::kExport},
    {{"--check", "--merge", "--map"},      Mode::kCheckMergeMap, Operand::kExport},
};
// clang-format on

// What a mode asks of a run.
bool is_dry_run(Mode mode);    // nothing is changed: --check in any form, and --map
bool merges(Mode mode);        // the articles index.cgi lists now stay listed
bool prints_map(Mode mode);    // standard output holds the map alone
bool converts(Mode mode);      // an export is read and converted (or the conversion pretended)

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

// Reads `arguments` (without the program name) by `options` and `together`. No option asks
// to convert the one export. A mode of Operand::kNone takes no file name and
// no "--"; one of Operand::kExport takes exactly one file name. Anything else
// gives Mode::kInvalid and its mistake; an unknown option is named before
// any other.
CommandLine parse_command_line(std::span<const std::string> arguments,
                               std::span<const OptionRow> options = kOptions,
                               std::span<const TogetherRow> together = kTogether);

// True when `argument`, taken as a file name, is written as the host's own
// programs write an option (Windows: it begins with "/"), so that a user may
// have meant one.
bool written_as_host_option(std::string_view argument);

}  // namespace tolmere

#endif  // TOLMERE_RUN_COMMAND_LINE_H_
