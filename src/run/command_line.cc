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

// What the options given ask for together, and the option that tells
// whether the mode takes a file name.
struct Request {
  Mode mode;
  Operand operand;
  std::string_view option;  // empty for a plain conversion
};

bool partners(const OptionRow& first, const OptionRow& second) {
  return (!first.partner.empty() && first.partner == second.name) ||
         (!second.partner.empty() && second.partner == first.name);
}

// No option asks for a plain conversion, one for its row's mode, two for the
// mode of the row that names the other as its partner. Nothing when an option
// is unknown or the options do not go together; `line` then holds the
// mistake.
std::optional<Request> request_of(std::span<const OptionRow> options, const std::vector<std::string>& given,
                                  CommandLine& line) {
  if (given.empty()) return Request{Mode::kConvert, Operand::kExport, ""};
  for (const std::string& option : given) {
    if (find_option(options, option) == nullptr) {
      line.mistake = Mistake::kUnknownOption;
      line.word = option;
      return std::nullopt;
    }
  }
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = i + 1; j < given.size(); ++j) {
      if (given[i] == given[j]) {
        line.mistake = Mistake::kTwice;
        line.word = given[i];
        return std::nullopt;
      }
    }
  }
  const OptionRow* first = find_option(options, given.front());
  if (given.size() == 1) return Request{first->mode, first->operand, first->name};
  const OptionRow* second = find_option(options, given[1]);
  if (given.size() == 2 && partners(*first, *second)) {
    const OptionRow* owner = first->partner == second->name ? first : second;
    return Request{owner->mode_with_partner, owner->operand, owner->name};
  }
  // Named: the first two that are not partners (three options never go
  // together, even when each two of them would).
  line.mistake = Mistake::kNotTogether;
  line.word = given[0];
  line.other = given[1];
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = i + 1; j < given.size(); ++j) {
      if (!partners(*find_option(options, given[i]), *find_option(options, given[j]))) {
        line.word = given[i];
        line.other = given[j];
        return std::nullopt;
      }
    }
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
  const std::optional<Request> request = request_of(options, given, line);
  if (!request) return line;
  if (request->operand == Operand::kNone) {
    if (files.empty() && !options_ended) {
      line.mode = request->mode;
    } else {
      line.mistake = Mistake::kTakesNoFileName;
      line.word = request->option;
      line.other = files.empty() ? "--" : files.front();
    }
    return line;
  }
  if (files.size() == 1) {
    line.mode = request->mode;
    line.export_path = files.front();
  } else {
    line.mistake = files.empty() ? Mistake::kNoFileName : Mistake::kFileNames;
    line.file_names = static_cast<std::int32_t>(files.size());
  }
  return line;
}

bool written_as_host_option(std::string_view argument) {
#ifdef _WIN32
  return argument.starts_with('/');
#else
  (void)argument;
  return false;
#endif
}

}  // namespace tolmere
