#include "run/command_line.h"

#include <optional>
#include <vector>

namespace tolmere {
namespace {

const OptionRow* find_option(std::span<const OptionRow> options, std::string_view name) {
  for (const OptionRow& row : options) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// What the options given ask for together.
struct Request {
  Mode mode;
  Operand operand;
};

// No option asks for a plain conversion, one for its row's mode, two for the
// mode of the row that names the other as its partner. Nothing when an option
// is unknown or the options do not go together.
std::optional<Request> request_of(std::span<const OptionRow> options, const std::vector<std::string>& given) {
  if (given.empty()) return Request{Mode::kConvert, Operand::kExport};
  if (given.size() > 2) return std::nullopt;
  const OptionRow* first = find_option(options, given.front());
  const OptionRow* second = find_option(options, given.back());
  if (first == nullptr || second == nullptr) return std::nullopt;
  if (given.size() == 1) return Request{first->mode, first->operand};
  if (!first->partner.empty() && first->partner == second->name) {
    return Request{first->mode_with_partner, first->operand};
  }
  if (!second->partner.empty() && second->partner == first->name) {
    return Request{second->mode_with_partner, second->operand};
  }
  return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments, std::span<const OptionRow> options) {
  std::vector<std::string> given;
  std::vector<std::string> files;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && (argument.starts_with("--") || find_option(options, argument))) {
      given.push_back(argument);
    } else {
      files.push_back(argument);
    }
  }

  CommandLine line;
  for (const std::string& option : given) {
    if (find_option(options, option) == nullptr) {
      line.unknown_option = option;
      break;
    }
  }
  const std::optional<Request> request = request_of(options, given);
  if (!request) return line;
  if (request->operand == Operand::kNone && files.empty() && !options_ended) line.mode = request->mode;
  if (request->operand == Operand::kExport && files.size() == 1) {
    line.mode = request->mode;
    line.export_path = files.front();
  }
  return line;
}

}  // namespace tolmere
