/*
 * Prints the refusals over a board's lock or undo record; the caller picks the exit status.
 */
#include "run/shared_refusals.h"

#include "board/board_files.h"
#include "board/undo_record.h"

namespace tolmere {

bool refused_for_lock(const LockResult& lock, const Directory& board, Console& out) {
  // False does not prove the lock is held: run_undo still tests for kLocked before its recovery.
  if (lock.outcome != LockOutcome::kHeld && lock.outcome != LockOutcome::kFailed) return false;
  out.say(lock.outcome == LockOutcome::kHeld ? Text::kBoardLocked : Text::kCannotLock,
          path_bytes(board.path()));
  return true;
}

void say_undo_record_unreadable(const Directory& board, Console& out) {
  out.say(Text::kUndoUnreadable, path_bytes(join_path(board.entry(kHiddenDirName), kUndoRecordName)));
}

}  // namespace tolmere
