/*
 * Turns the result of the lock attempt and of the look at the hidden directory into one line on
 * `out` and a bool, where true tells the caller to stop.
 */
#include "run/shared_refusals.h"

#include "board/board_files.h"
#include "board/own_records.h"
#include "board/undo_record.h"

namespace tolmere {

bool refused_for_lock(const LockResult& lock, const Directory& board, Console& out) {
  // Every other outcome passes silently, so false does not prove the lock is held: run_undo still
  // tests for kLocked before it recovers anything.
  if (lock.outcome != LockOutcome::kHeld && lock.outcome != LockOutcome::kFailed) return false;
  out.say(lock.outcome == LockOutcome::kHeld ? Text::kBoardLocked : Text::kCannotLock,
          path_bytes(board.path()));
  return true;
}

bool refused_for_hidden_directory(FileSystem& files, Directory& board, Console& out) {
  const HiddenDirectory found = examine_hidden_directory(files, board);
  const std::string path = path_bytes(found.refused);
  switch (found.standing) {
    case HiddenStanding::kAbsent:
    case HiddenStanding::kOurs:
    case HiddenStanding::kFailed:  // the step that uses it says what is wrong
      return false;
    case HiddenStanding::kNotOurs:
      out.say(Text::kHiddenNotOurs, {path, found.owner, found.owner});
      return true;
    case HiddenStanding::kEarlierVersion:
      out.say(Text::kHiddenEarlierVersion, {found.version, path, found.owner});
      return true;
    case HiddenStanding::kOtherBoard:
      out.say(Text::kRecordOfAnotherBoard, path);
      return true;
    case HiddenStanding::kInProgress:
      // Same line as for a held lock, so it names the board directory and not `path`.
      out.say(Text::kBoardLocked, path_bytes(board.path()));
      return true;
  }
  // Reached when no case matched: an unknown standing stops the run.
  return true;
}

// Only speaks; the caller chooses the exit status.
void say_undo_record_unreadable(const Directory& board, Console& out) {
  out.say(Text::kUndoUnreadable, path_bytes(join_path(board.entry(kHiddenDirName), kUndoRecordName)));
}

}  // namespace tolmere
