#include "run/map_output.h"

#include "board/recovery.h"
#include "run/shared_refusals.h"

namespace tolmere {

bool MapRunConsole::write_text(Text text, std::initializer_list<TextArg> arguments) {
  switch (text) {
    case Text::kBanner:
    case Text::kLineCount:
    case Text::kLastNumber:
    case Text::kDeleted:
      return true;
    default:
      break;
  }
  target_.say(text, arguments);
  return !target_.failed();
}

bool MapRunConsole::emit(std::string_view bytes) {
  (void)bytes;  // every line goes through write_text; a status line is never shown here
  return true;
}

void say_map(Console& out, std::span<const ConvertedArticle> articles) {
  // Thousands of short lines: flushed together.
  out.begin_batch();
  for (const ConvertedArticle& article : articles) out.say(Text::kMapLine, {article.number, article.stem});
  out.end_batch();
}

ExitStatus run_map_lookup(FileSystem& files, Directory& board, Console& out, Console& err) {
  const LockResult lock = files.lock_board(board, LockMode::kProbe);
  if (refused_for_lock(lock, board, err)) return ExitStatus::kNotConverted;
  if (refused_for_hidden_directory(files, board, err)) return ExitStatus::kNotConverted;
  // A journal left by a run that did not finish: the next run recovers the
  // board, and the record may not tell the board until then. The
  // recovery is asked only whether one is left: what it finds is not said.
  RunReport silent;
  const RecoveryResult left = recover_board(files, board, silent);
  switch (left.outcome) {
    case RecoveryOutcome::kNothing:
      break;
    case RecoveryOutcome::kInProgress:
      err.say(Text::kBoardLocked, path_bytes(board.path()));
      return ExitStatus::kNotConverted;
    case RecoveryOutcome::kUnreadable:
      err.say(Text::kJournalUnreadable, path_bytes(left.journal));
      return ExitStatus::kNotConverted;
    case RecoveryOutcome::kRolledBack:
    case RecoveryOutcome::kCompleted:
    case RecoveryOutcome::kIncomplete:
      err.say(Text::kMapJournalLeft, path_bytes(left.journal));
      return ExitStatus::kNotConverted;
  }
  const RunMap map = completed_run_map(files, board);
  switch (map.outcome) {
    case RunMapOutcome::kMap:
      say_map(out, map.articles);
      return ExitStatus::kSucceeded;
    case RunMapOutcome::kNothing:
      err.say(Text::kNothingToMap, path_bytes(board.path()));
      return ExitStatus::kNotConverted;
    case RunMapOutcome::kUnreadable:
      say_undo_record_unreadable(board, err);
      return ExitStatus::kNotConverted;
    case RunMapOutcome::kUndoUnfinished:
      err.say(Text::kUndoUnfinished, path_bytes(board.path()));
      return ExitStatus::kNotConverted;
  }
  return ExitStatus::kNotConverted;
}

}  // namespace tolmere
