// The refusals that a conversion and an undo share, each said in one place.
#ifndef TOLMERE_RUN_SHARED_REFUSALS_H_
#define TOLMERE_RUN_SHARED_REFUSALS_H_

#include "platform/file_system.h"
#include "run/console.h"

namespace tolmere {

// When another run holds the board directory `board`, or it cannot be
// locked, says so and returns true. A board directory that takes no new
// file (kUnavailable) cannot be changed by anyone, so a run there goes on
// without the lock, to the check or the change that fails.
bool refused_for_lock(const LockResult& lock, const Directory& board, Console& out);

// The board's hidden directory and its records, looked at before anything
// changes (examine_hidden_directory): when they are not the run's own to
// use, hold records of an earlier version or of another board directory,
// says so in one line, naming the entry, its owner and what to do, and
// returns true. Nothing there is changed or deleted.
bool refused_for_hidden_directory(FileSystem& files, Directory& board, Console& out);

// Says that the undo record of `board` cannot be read whole.
void say_undo_record_unreadable(const Directory& board, Console& out);

}  // namespace tolmere

#endif  // TOLMERE_RUN_SHARED_REFUSALS_H_
