// Recovering what a run that did not finish left in a board, as the first
// step under the lock of a conversion and of an undo.
#ifndef TOLMERE_RUN_RECOVER_RUN_H_
#define TOLMERE_RUN_RECOVER_RUN_H_

#include <optional>

#include "platform/file_system.h"
#include "run/console.h"
#include "run/exit_status.h"

namespace tolmere {

// What a run that did not finish left in the board, found by its journal,
// is recovered, and said in one line; a dry run only says what it would
// recover, and goes on as if it had. Nothing when the run goes on; otherwise
// the status it ends with, its line said. Must be called under the lock.
std::optional<ExitStatus> recover_unfinished_run(FileSystem& files, Directory& board, bool dry_run,
                                                 Console& out);

}  // namespace tolmere

#endif  // TOLMERE_RUN_RECOVER_RUN_H_
