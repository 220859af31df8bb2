// Putting right what a run that did not finish left in a board: the run's
// journal (see journal_writer.h) tells what it made and how far it got.
#ifndef TOLMERE_BOARD_RECOVERY_H_
#define TOLMERE_BOARD_RECOVERY_H_

#include <cstdint>
#include <filesystem>

#include "board/board_files.h"
#include "platform/file_system.h"

namespace tolmere {

enum class RecoveryOutcome {
  kNothing,     // no journal, or one of a run that left nothing to put right
  kRolledBack,  // the old board is back: the run's files are removed
  kCompleted,   // the run had decided both renames: its new board is in place
  kInProgress,  // the journal changed while it was read: a run is at work
  kUnreadable,  // torn, corrupt or of another version: nothing was done
  kIncomplete,  // a step failed (reported): the journal stays for the next try
};

// How the recovery tells what it finds, as it finds it.
class RecoveryReport {
 public:
  virtual ~RecoveryReport() = default;
  // A file the journal names that someone else made or changed since: kept.
  virtual void file_kept(const std::filesystem::path& path) = 0;
  // A file the recovery could not remove or rename; `reason` is the host's
  // refusal.
  virtual void file_failed(FileFailure failure, const std::filesystem::path& path,
                           const HostStatus& reason) = 0;
};

struct RecoveryResult {
  RecoveryOutcome outcome = RecoveryOutcome::kNothing;
  std::int32_t removed_articles = 0;     // article files removed
  std::int32_t removed_temporaries = 0;  // temporary files removed
  std::filesystem::path journal;         // the journal's path, for messages
};

// Reads the journal left in the hidden directory of `board`, if any, and
// puts the board right: back to exactly the old board, or, once the run
// recorded its renames as decided (kRenaming on the disk), to the complete
// new one; when completing fails, the old count.cgi kept in the hidden
// directory puts the old pair back. Removes the article files the journal
// names (names of article files in `data` only) that are still the very
// files with the very bytes the run wrote, and every temporary file it named
// (names of the run's temporary form only), and nothing else; a file someone
// else made or changed since is kept and reported. The journal goes last, so
// that a recovery cut short can be made again. Must be called under the
// board's lock; through a dry-run file system it changes nothing and tells
// what it would do.
RecoveryResult recover_board(FileSystem& files, Directory& board, RecoveryReport& report);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RECOVERY_H_
