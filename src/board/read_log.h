// The one reader of a run's log (run_journal.h), for each of the places it
// stands in: the journal of a run at work or killed, and the undo record of
// the last completed run. The trust rules of own_records.h apply here once
// for every caller.
#ifndef TOLMERE_BOARD_READ_LOG_H_
#define TOLMERE_BOARD_READ_LOG_H_

#include <string>
#include <string_view>

#include "board/run_journal.h"
#include "platform/file_system.h"

namespace tolmere {

enum class LogRead {
  kAbsent,      // no entry of that name
  kRead,        // `log` holds it, but for a torn last record
  kTorn,        // not even its first record is whole: nothing was done under it
  kUnreadable,  // not the run's own (read_own_record), not read whole, corrupt, of
                // another version or of another board directory: never acted on
};

struct ReadLog {
  LogRead outcome = LogRead::kAbsent;
  RunJournal log;
  // The bytes of its whole records (kRead): what an undo copies, with one
  // record more, to mark itself begun.
  std::string bytes;
  FileIdentity identity;  // of the open file, as read
  // The file's size or time changed while it was read: a run is writing it.
  bool changed_while_read = false;
};

// Reads the log `name` of the hidden directory `hidden` (the run's own) of
// the board directory `board`; changes nothing.
ReadLog read_log(FileSystem& files, Directory& hidden, std::string_view name, Directory& board);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_READ_LOG_H_
