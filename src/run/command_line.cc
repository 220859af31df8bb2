#include "run/command_line.h"

#include <algorithm>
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

// The row of `together` that holds exactly the options `given`, in any order.
const TogetherRow* together_row(std::span<const TogetherRow> together, const std::vector<std::string>& given) {
  for (const TogetherRow& row : together) {
    std::size_t size = 0;
    while (size < row.names.size() && !row.names[size].empty()) ++size;
    if (size != given.size()) continue;
    const bool all = std::all_of(given.begin(), given.end(), [&row](const std::string& option) {
      return std::find(row.names.begin(), row.names.end(), option) != row.names.end();
    });
    if (all) return &row;
  }
  return nullptr;
}

// True when some row of `together` holds both `first` and `second`.
bool ever_together(std::span<const TogetherRow> together, std::string_view first, std::string_view second) {
  return std::any_of(together.begin(), together.end(), [&](const TogetherRow& row) {
    return std::find(row.names.begin(), row.names.end(), first) != row.names.end() &&
           std::find(row.names.begin(), row.names.end(), second) != row.names.end();
  });
}

// No option asks for a plain conversion, one for its row's mode, two or
// more for the mode of the row of `together` that holds just them. Nothing
// when an option is unknown or the options do not go together; `line` then
// holds the mistake.
std::optional<Request> request_of(std::span<const OptionRow> options, std::span<const TogetherRow> together,
                                  const std::vector<std::string>& given, CommandLine& line) {
  if (given.empty()) return Request{Mode::kConvert, Operand::kExport, ""};
  // The row of each option given, in their order.
  std::vector<const OptionRow*> rows;
  for (const std::string& option : given) {
    const OptionRow* row = find_option(options, option);
    if (row == nullptr) {
      line.mistake = Mistake::kUnknownOption;
      line.word = option;
      return std::nullopt;
    }
    rows.push_back(row);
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
  if (rows.size() == 1) {
    const OptionRow& only = *rows.front();
    if (only.mode != Mode::kInvalid) return Request{only.mode, only.operand, only.name};
  } else if (const TogetherRow* together_as = together_row(together, given)) {
    // The option that tells of the file name: one that takes none, when any does.
    std::string_view option = rows.front()->name;
    for (const OptionRow* row : rows) {
      if (row->operand == Operand::kNone) option = row->name;
    }
    return Request{together_as->mode, together_as->operand, option};
  }
  // Named: the first two that no row holds together, or else the first two
  // (each pair goes with others, but not these options alone).
  line.mistake = Mistake::kNotTogether;
  line.word = given[0];
  line.other = given.size() > 1 ? given[1] : "";
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = i + 1; j < given.size(); ++j) {
      if (!ever_together(together, given[i], given[j])) {
        line.word = given[i];
        line.other = given[j];
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments, std::span<const OptionRow> options,
                               std::span<const TogetherRow> together) {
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
  const std::optional<Request> request = request_of(options, together, given, line);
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

bool is_dry_run(Mode mode) {
  return mode == Mode::kCheck || mode == Mode::kCheckUndo || mode == Mode::kCheckMerge || mode == Mode::kMap ||
         prints_map(mode);
}

bool merges(Mode mode) {
  return mode == Mode::kMerge || mode == Mode::kCheckMerge || mode == Mode::kCheckMergeMap;
}

bool prints_map(Mode mode) {
  return mode == Mode::kMap || mode == Mode::kCheckMap || mode == Mode::kCheckMergeMap;
}

bool converts(Mode mode) {
  return mode == Mode::kConvert || mode == Mode::kCheck || mode == Mode::kMerge || mode == Mode::kCheckMerge ||
         mode == Mode::kCheckMap || mode == Mode::kCheckMergeMap;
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
