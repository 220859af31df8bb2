#include "board/read_log.h"

#include "board/own_records.h"

namespace tolmere {

ReadLog read_log(FileSystem& files, Directory& hidden, std::string_view name, Directory& board) {
  ReadLog found;
  OwnRecord read = read_own_record(files, hidden, name);
  switch (read.outcome) {
    case RecordRead::kAbsent:
      return found;
    case RecordRead::kRead:
      break;
    case RecordRead::kNotOurs:
    case RecordRead::kUnreadable:
      found.outcome = LogRead::kUnreadable;
      return found;
  }
  found.identity = read.identity;
  found.changed_while_read = read.changed_while_read;
  // The log's first records are on the disk before the run changes anything
  // (invariant 5): one killed or cut off before its first record is whole
  // leaves nothing else.
  const JournalOutcome parsed = read.bytes.empty() ? JournalOutcome::kTorn : parse_journal(read.bytes, found.log);
  if (parsed == JournalOutcome::kTorn) {
    found.outcome = LogRead::kTorn;
    return found;
  }
  const HostResult<DirectoryKey> board_key = files.directory_key(board);
  // A log of another board directory tells nothing of this one.
  if (parsed != JournalOutcome::kWhole || !board_key || found.log.board != *board_key) {
    found.outcome = LogRead::kUnreadable;
    return found;
  }
  read.bytes.resize(found.log.whole_size);
  found.bytes = std::move(read.bytes);
  found.outcome = LogRead::kRead;
  return found;
}

}  // namespace tolmere
