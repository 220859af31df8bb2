// Recovering what a run that did not finish left in a board: the run's
// journal (see journal_writer.h) tells what it made and how far it got.
#ifndef TOLMERE_BOARD_RECOVERY_H_
#define TOLMERE_BOARD_RECOVERY_H_

#include <cstdint>
#include <filesystem>

#include "board/run_report.h"
#include "platform/file_system.h"

namespace tolmere {

enum class RecoveryOutcome {
  kNothing,     // no journal, or one of a run that left nothing to recover
  kRolledBack,  // the old board is back: the run's files are removed
  kCompleted,   // the run had decided both renames: its new board is in place
  kInProgress,  // the journal changed while it was read: a run is at work
  kUnreadable,  // torn, corrupt or of another version: nothing was done
  kIncomplete,  // a step failed (reported): the journal stays for the next try
};

struct RecoveryResult {
  RecoveryOutcome outcome = RecoveryOutcome::kNothing;
  std::int32_t removed_articles = 0;     // article files removed
  std::int32_t removed_temporaries = 0;  // temporary files removed
  std::filesystem::path journal;         // the journal's path, for messages
};

// Reads the journal left in the hidden directory of `board`, if any (only
// a record of the run's own, of this board: see own_records.h), and puts
// the board right: back to exactly the old board, or, once the run recorded
// its renames as decided (kRenaming on the disk), to the complete new one;
// when completing fails, the old count.cgi kept in the hidden directory puts
// the old pair back. Every entry is a plain name in the board directory,
// `data`, the hidden directory or the export's directory, which is acted in
// only while the journal's path leads to the directory of its key. Removes
// the article files the journal names that are still the very files with
// the very bytes the run wrote (their bytes checked once, before the first
// change), and every temporary file it named that is still the file entered
// (one whose identity was never entered: in the hidden directory any, in the
// other two only an empty one), and nothing else; each entry's identity is
// checked right before it is removed or renamed, and a file someone else
// made or changed since is kept and reported. The journal goes last, so that
// a recovery cut short can be made again. Must be called under the board's
// lock; through a dry-run file system it changes nothing and tells what it
// would do.
RecoveryResult recover_board(FileSystem& files, Directory& board, RunReport& report);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RECOVERY_H_
