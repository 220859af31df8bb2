// What the command line asks for.
#ifndef TOLMERE_RUN_COMMAND_LINE_H_
#define TOLMERE_RUN_COMMAND_LINE_H_

#include <span>
#include <string>

namespace tolmere {

enum class Mode {
  kConvert,  // tolmere EXPORT
  kCheck,    // tolmere --check EXPORT: a dry run
  kHelp,     // tolmere --help
  kVersion,  // tolmere --version
  kInvalid,  // anything else: an unknown option, no export or more than one
};

struct CommandLine {
  Mode mode = Mode::kInvalid;
  std::string export_path;     // the export's path as given, for kConvert and kCheck
  std::string unknown_option;  // for kInvalid: the first option that is none of ours, if any
};

// Reads `arguments` (without the program name). An argument that begins with
// "--" is an option, until an argument "--", after which every argument is
// taken as a file name; -h is --help, and any other argument with one
// leading "-" is a file name. --help and --version stand alone; --check takes
// one export, as a plain run does.
CommandLine parse_command_line(std::span<const std::string> arguments);

}  // namespace tolmere

#endif  // TOLMERE_RUN_COMMAND_LINE_H_
