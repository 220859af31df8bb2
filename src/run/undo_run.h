// `tolmere --undo` and `tolmere --check --undo` from the lock to the exit
// status.
#ifndef TOLMERE_RUN_UNDO_RUN_H_
#define TOLMERE_RUN_UNDO_RUN_H_

#include "platform/file_system.h"
#include "run/console.h"
#include "run/exit_status.h"

namespace tolmere {

// Undoes the last completed run in the board directory `board` under the
// board's lock, held to the end of the call, and says what became of it:
// kSucceeded (0) when undone, kNotConverted (1) when there is nothing to
// undo, the record cannot be read or the board changed since that run,
// kFailed when a change failed part-way (the next undo completes it), and
// kInterrupted when an interrupt came before the first change. With `check`
// the caller hands in the dry run's file system: the lock is only probed,
// and the last line tells what an undo would do.
ExitStatus run_undo(FileSystem& files, Directory& board, bool check, Console& out);

}  // namespace tolmere

#endif  // TOLMERE_RUN_UNDO_RUN_H_
