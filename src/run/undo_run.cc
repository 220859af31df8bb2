#include "run/undo_run.h"

#include "board/board_undo.h"
#include "run/console_report.h"
#include "run/recover_run.h"
#include "run/shared_refusals.h"

namespace tolmere {

ExitStatus run_undo(FileSystem& files, Directory& board, bool check, Console& out) {
  // Held to the end of the undo.
  const LockResult lock = files.lock_board(board, LockMode::kHold);
  if (refused_for_lock(lock, board, out)) return ExitStatus::kNotConverted;
  if (refused_for_hidden_directory(files, board, out)) return ExitStatus::kNotConverted;

  // Recovery first: a run that did not finish is recovered here, under the
  // lock and before the undo looks at the board, so that the undo meets
  // either the old board or the completed new one.
  if (lock.outcome == LockOutcome::kLocked) {
    if (const std::optional<ExitStatus> ended = recover_unfinished_run(files, board, check, out)) {
      return *ended;
    }
  }

  ConsoleReport report(out, board.path(), check);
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
