// Undoing the last completed run in a board: the old index.cgi and count.cgi
// (or their absence) put back from the hidden directory, the article files
// that run created removed. The export stays as that run left it.
#ifndef TOLMERE_BOARD_BOARD_UNDO_H_
#define TOLMERE_BOARD_BOARD_UNDO_H_

#include <cstdint>
#include <filesystem>

#include "board/run_report.h"
#include "platform/file_system.h"

namespace tolmere {

enum class UndoOutcome {
  kUndone,         // the board is as it was before the run; no record is left
  kNothingToUndo,  // there is no undo record
  kUnreadable,     // the record cannot be read whole: nothing was done
  kRefused,        // the board changed since the run (each change reported): nothing was done
  kInterrupted,    // an interrupt came before the first change: nothing was done
  kDeclined,       // the report did not go ahead: nothing was done
  kFailed,         // a change failed (reported): the record, marked as an undo begun, stays
                   // so that the next undo completes the work
};

struct UndoResult {
  UndoOutcome outcome = UndoOutcome::kNothingToUndo;
  std::int32_t removed = 0;      // the run's article files, all gone when kUndone
  std::filesystem::path record;  // the undo record's path, for messages
};

// Undoes the last completed run in the board directory `board` by its undo
// record (the run's own, of this board: see own_records.h), which must be
// held under the board's lock for the call. Every file is checked, by its
// bytes, before anything changes; then the record is marked as an undo
// begun, the new count.cgi kept aside, count.cgi and index.cgi put back
// (should the second fail, the new count.cgi goes back, so that the two stay
// a pair), the article files removed, the directories flushed and the record
// removed. Each kept file and article file is checked by its identity right
// before it is renamed or removed: another file in its place is kept and
// named, and ends the undo as failed. An undo marked as begun is completed:
// the files it already put back or removed count as done, and so does an
// article file whose name another file has taken, kept and named. The
// report is asked to go ahead right before the first change, and then an
// interrupt is looked for once. What it finds goes to `report` as it finds
// it: a file changed or missing, one kept, one that failed.
UndoResult undo_last_run(FileSystem& files, Directory& board, RunReport& report);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_BOARD_UNDO_H_
