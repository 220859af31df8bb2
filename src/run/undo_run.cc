#include "run/undo_run.h"

#include "board/board_undo.h"
#include "run/confirm.h"
#include "run/failure_reason.h"
#include "run/failure_text.h"
#include "run/put_right.h"
#include "run/shared_refusals.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// Prints on the console what the undo finds, as it finds it; a real undo in
// a window of the run's own asks before its first change.
class ConsoleUndoReport final : public UndoReport {
 public:
  ConsoleUndoReport(Console& out, const Directory& board, bool check)
      : out_(out), board_(board), check_(check) {}

  void resuming() override { out_.say(Text::kUndoResumed); }
  void changed(const fs::path& path) override { out_.say(Text::kUndoChanged, path_bytes(path)); }
  void missing(const fs::path& path) override { out_.say(Text::kUndoMissing, path_bytes(path)); }
  void file_kept(const fs::path& path) override { out_.say(Text::kRecoveryKept, path_bytes(path)); }
  void file_failed(FileFailure failure, const fs::path& path, const HostStatus& reason) override {
    out_.say(text_for(failure), {path_bytes(path), failure_reason(reason, out_.encoding())});
  }
  bool go_ahead(std::int32_t article_files) override {
    return check_ || confirmed(out_, Text::kConfirmUndo, {path_bytes(board_.path()), article_files});
  }

 private:
  Console& out_;
  const Directory& board_;
  bool check_;
};

}  // namespace

ExitStatus run_undo(FileSystem& files, Directory& board, bool check, Console& out) {
  // Held to the end of the undo.
  const LockResult lock = files.lock_board(board, LockMode::kHold);
  if (refused_for_lock(lock, board, out)) return ExitStatus::kNotConverted;
  if (refused_for_hidden_directory(files, board, out)) return ExitStatus::kNotConverted;

  // Recovery first: a run that did not finish is put right here, under the
  // lock and before the undo looks at the board, so that the undo meets
  // either the old board or the completed new one.
  if (lock.outcome == LockOutcome::kLocked) {
    if (const std::optional<ExitStatus> ended = put_right_unfinished_run(files, board, check, out)) {
      return *ended;
    }
  }

  ConsoleUndoReport report(out, board, check);
  const UndoResult undone = undo_last_run(files, board, report);
  // Each closing line names the board directory the undo worked in.
  const std::string board_text = path_bytes(board.path());
  switch (undone.outcome) {
    case UndoOutcome::kUndone:
      out.say(check ? Text::kCheckUndo : Text::kUndone, {undone.removed, board_text});
      return ExitStatus::kSucceeded;
    case UndoOutcome::kNothingToUndo:
      out.say(Text::kNothingToUndo, board_text);
      return ExitStatus::kNotConverted;
    case UndoOutcome::kUnreadable:
      say_undo_record_unreadable(board, out);
      return ExitStatus::kNotConverted;
    case UndoOutcome::kRefused:
      out.say(Text::kUndoRefused, board_text);
      return ExitStatus::kNotConverted;
    case UndoOutcome::kInterrupted:
      return ExitStatus::kInterrupted;
    case UndoOutcome::kDeclined:
      out.say(Text::kDeclinedUndo, path_bytes(board.path()));
      return ExitStatus::kNotConverted;
    case UndoOutcome::kFailed:
      break;
  }
  out.say(Text::kUndoFailed, board_text);
  return ExitStatus::kFailed;
}

}  // namespace tolmere
