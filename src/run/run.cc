#include "run/run.h"

#include "source/loader.h"
#include "source/normaliser.h"

namespace tolmere {
namespace {

constexpr int kExitFailed = -1;

// Tells the console what the writer finds, as it finds it.
class ConsoleBoardReport final : public BoardReport {
 public:
  explicit ConsoleBoardReport(Console& out) : out_(out) {}

  void article_deleted(std::int32_t number) override { out_.say(Text::kDeleted, number); }
  void numbers_above_limit(std::int32_t last_number) override {
    out_.say(Text::kAboveLimit, last_number);
  }
  void file_not_created(const std::filesystem::path& path) override {
    out_.say(Text::kNotCreated, path_bytes(path));
  }
  void file_not_written(const std::filesystem::path& path) override {
    out_.say(Text::kNotWritten, path_bytes(path));
  }

 private:
  Console& out_;
};

bool is_separator(std::filesystem::path::value_type c) {
  return c == std::filesystem::path::preferred_separator || c == '/';
}

}  // namespace

std::filesystem::path strip_trailing_separator(const std::filesystem::path& dir) {
  std::filesystem::path::string_type text = dir.native();
  if (!text.empty() && is_separator(text.back())) text.pop_back();
  return std::filesystem::path(text);
}

int run_conversion(std::span<const std::string> arguments, RunState& state, FileSystem& files,
                   Console& out, Console& err) {
  auto console_broke = [&] {
    if (!out.failed()) return false;
    err.say(Text::kStdoutFailed);
    return true;
  };

  std::optional<std::filesystem::path> here = files.current_directory();
  if (here) {
    state.work_dir = strip_trailing_separator(*here);
    files.create_directory(join_path(state.work_dir, "data"));
  }

  out.say(Text::kBanner);
  if (console_broke()) return kExitFailed;
  if (!here) {
    out.say(Text::kNoWorkDir);
    return console_broke() ? kExitFailed : kExitCannotRead;
  }

  if (arguments.size() != 1) {
    out.say(Text::kInvalidParameter);
    out.say(Text::kUsage);
    return console_broke() ? kExitFailed : kExitUsage;
  }
  const std::string& source_text = arguments[0];
  const std::filesystem::path source = path_from_bytes(source_text);

  const NormaliseOutcome normalised = normalise_source(files, source);
  if (normalised == NormaliseOutcome::kRewriteFailed) out.say(Text::kNotRewritten, source_text);
  if (normalised == NormaliseOutcome::kRewrittenNotFlushed) out.say(Text::kNotFlushed, source_text);

  const LoadOutcome loaded = load_source(files, source, state.table);
  // An export that opened for loading but not a moment before for the
  // rewrite has not been rewritten either.
  if (normalised == NormaliseOutcome::kCannotOpen && loaded != LoadOutcome::kCannotOpen) {
    out.say(Text::kNotRewritten, source_text);
  }
  if (loaded != LoadOutcome::kLoaded) {
    // A board read only in part is not converted: the board files it would
    // replace may hold more than it does.
    out.say(loaded == LoadOutcome::kCannotOpen ? Text::kCannotOpen : Text::kNotReadToEnd, source_text);
    return console_broke() ? kExitFailed : kExitCannotRead;
  }
  out.say(Text::kLineCount, state.table.line_count);
  out.say(Text::kLastNumber, state.table.last_number);
  if (console_broke()) return kExitFailed;

  state.board = std::make_unique<BoardState>(state.work_dir);
  ConsoleBoardReport report(out);
  const int result = write_board_files(files, state.table, *state.board, report);
  if (console_broke()) return kExitFailed;
  return result;
}

}  // namespace tolmere
