#include "run/command_line.h"

#include <vector>

namespace tolmere {

CommandLine parse_command_line(std::span<const std::string> arguments) {
  std::vector<std::string> options;
  std::vector<std::string> files;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && argument == "-h") {
      options.push_back("--help");
    } else if (!options_ended && argument.starts_with("--")) {
      options.push_back(argument);
    } else {
      files.push_back(argument);
    }
  }

  CommandLine line;
  for (const std::string& option : options) {
    if (option != "--help" && option != "--version" && option != "--check") {
      line.unknown_option = option;
      break;
    }
  }
  if (options.size() == 1 && files.empty() && !options_ended) {
    if (options[0] == "--help") line.mode = Mode::kHelp;
    if (options[0] == "--version") line.mode = Mode::kVersion;
    return line;
  }
  const bool check = options.size() == 1 && options[0] == "--check";
  if ((options.empty() || check) && files.size() == 1) {
    line.mode = check ? Mode::kCheck : Mode::kConvert;
    line.export_path = files[0];
  }
  return line;
}

}  // namespace tolmere
