/*
 * Passes each event of a run straight to the console `out_` as a Text value with its arguments.
 * Paths go in through path_bytes, numbers as they are. Nothing is stored between events, so no
 * method relies on an earlier one having been called.
 */
#include "run/console_report.h"

#include "run/confirm.h"
#include "run/failure_reason.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// The line that names a file that failed so (its path is the argument).
Text text_for(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNotCreated:
      return Text::kNotCreated;
    case FileFailure::kNotWritten:
      return Text::kNotWritten;
    case FileFailure::kNotReplaced:
      return Text::kNotReplaced;
    case FileFailure::kNotRemoved:
      return Text::kNotRemoved;
    case FileFailure::kNotSynced:
      return Text::kNotSynced;
  }
  // Reached only by a value that is none of the enumerators. With no default in the switch, a
  // compiler can warn when a new FileFailure has no case.
  return Text::kNotWritten;
}

}  // namespace

void ConsoleReport::file_failed(FileFailure failure, const fs::path& path, const HostStatus& reason) {
  // The arguments fill the text's placeholders in turn, so the path must stay ahead of the reason.
  out_.say(text_for(failure), {path_bytes(path), failure_reason(reason, out_.encoding())});
}

void ConsoleReport::file_kept(const fs::path& path) { out_.say(Text::kRecoveryKept, path_bytes(path)); }

void ConsoleReport::article_deleted(std::int32_t number) { out_.say(Text::kDeleted, number); }

void ConsoleReport::date_used_up(std::int32_t number, std::string_view date) {
  out_.say(Text::kDateUsedUp, {number, date});
}

void ConsoleReport::numbers_above_limit(std::int32_t last_number) {
  out_.say(Text::kAboveLimit, last_number);
}

void ConsoleReport::board_changed() { out_.say(Text::kBoardChanged, path_bytes(board_)); }

void ConsoleReport::articles_visited(std::int32_t done, std::int32_t total) {
  out_.show_status(Text::kProgress, {done, total});
}

void ConsoleReport::resuming() { out_.say(Text::kUndoResumed); }

void ConsoleReport::changed(const fs::path& path) { out_.say(Text::kUndoChanged, path_bytes(path)); }

void ConsoleReport::missing(const fs::path& path) { out_.say(Text::kUndoMissing, path_bytes(path)); }

bool ConsoleReport::go_ahead(std::int32_t article_files) {
  // The order of the test matters: when dry_run_ is true, confirmed is not called and no question
  // is asked.
  return dry_run_ || confirmed(out_, Text::kConfirmUndo, {path_bytes(board_), article_files});
}

}  // namespace tolmere
