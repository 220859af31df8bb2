// The rules by which a run uses the board's hidden directory `.tolmere` and
// the records in it (the journal, the undo record): a later run, run as root
// perhaps, obeys them, so they are used only when no one but the running
// user or root could have made or changed them. One place for those rules:
// every open of the hidden directory and every read of a record goes
// through here.
#ifndef TOLMERE_BOARD_OWN_RECORDS_H_
#define TOLMERE_BOARD_OWN_RECORDS_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolmere {

// The most a record may hold: a run of 9,999 articles writes under 4 MiB.
inline constexpr std::uint64_t kRecordLimit = std::uint64_t{64} << 20;

// How the hidden directory of a board stands for the running user.
enum class HiddenStanding {
  kAbsent,          // there is none
  kOurs,            // it and every record in it are the run's own, of this version and board
  kNotOurs,         // `refused` (it, or a record in it) is another user's, writable by
                    // another user, a link or not a directory or file of its own, a
                    // record with more than one link; or root's, which the running user
                    // can neither open nor write
  kEarlierVersion,  // it holds records an earlier version wrote (`version` made them)
  kOtherBoard,      // it holds a record of another board directory
  kInProgress,      // a record changed while it was read: a run is writing it
  kFailed,          // the host could not tell (`status`): the steps that use it say so
};

struct HiddenDirectory {
  HiddenStanding standing = HiddenStanding::kAbsent;
  std::unique_ptr<Directory> dir;  // kOurs: open
  std::filesystem::path refused;   // the entry refused, for messages
  std::string owner;               // its owner, for messages
  std::string_view version;        // kEarlierVersion: the program's version that made it
  HostStatus status;               // kFailed
};

// Looks at the hidden directory of `board` and at every record in it, as
// the first step of a conversion, a dry run and an undo under the lock;
// reads only, and changes nothing.
HiddenDirectory examine_hidden_directory(FileSystem& files, Directory& board);

// Opens the hidden directory of `board` when it is the run's own, or makes
// it so (make_own_directory) when there is none. The host's refusal when it
// cannot be opened or made, a code of 0 when it is not the run's own.
Opened<Directory> open_hidden_directory(FileSystem& files, Directory& board);

// The same without making it: kAbsent, kOurs (with `dir`), kNotOurs or
// kFailed, the records not looked at.
HiddenDirectory find_hidden_directory(FileSystem& files, Directory& board);

enum class RecordRead {
  kAbsent,      // no entry of that name
  kRead,        // `bytes` holds it whole
  kNotOurs,     // not a regular file of one link of the running user's or root's that
                // no other user may write: not read
  kUnreadable,  // it cannot be read whole, or holds more than kRecordLimit
};

struct OwnRecord {
  RecordRead outcome = RecordRead::kAbsent;
  std::string bytes;
  FileIdentity identity;  // of the open file, as read
  std::string owner;      // kNotOurs: its owner, for messages
  // kRead: the file's size or time changed while it was read, or its size
  // is not what was read: a run is writing it.
  bool changed_while_read = false;
};

// Reads the record `name` of the hidden directory `hidden` (the run's own),
// through the open file alone, no further than kRecordLimit.
OwnRecord read_own_record(FileSystem& files, Directory& hidden, std::string_view name);

// The attributes a record takes right after its create (OutputFile::
// take_attributes): mode 0600 whatever the umask, and the owner and group of
// `hidden`, the running user's own directory.
FileIdentity own_record_attributes(const Directory& hidden);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_OWN_RECORDS_H_
