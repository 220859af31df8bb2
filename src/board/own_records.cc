#include "board/own_records.h"

#include <array>

#include "board/board_files.h"
#include "board/journal_writer.h"
#include "board/record_line.h"
#include "board/run_journal.h"
#include "board/undo_record.h"
#include "platform/host_reason.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// The records a hidden directory may hold, by name: both are logs of a run
// (run_journal.h). The undo record had a format of its own before, with a
// first field of its own.
struct OwnRecordKind {
  std::string_view name;
  std::string_view earlier_magic;  // empty when it had none
};
constexpr std::array<OwnRecordKind, 2> kRecords = {
    OwnRecordKind{kJournalName, {}},
    OwnRecordKind{kUndoRecordName, kEarlierUndoRecordMagic},
};

// The program's version that wrote the records of an earlier format: both
// records' version 1 came with tolmere 1.2, versions 2 and 3 with the
// builds of 1.3 made before its release.
constexpr std::string_view earlier_maker(std::uint64_t version) { return version <= 1 ? "1.2" : "1.3-dev"; }

// The version of the earlier format the first record of `bytes` says, when
// it is of one; nothing for this version's, or for bytes of no record.
std::optional<std::uint64_t> earlier_version(const OwnRecordKind& record, std::string_view bytes) {
  const std::optional<std::uint64_t> version = version_of_records(bytes, kJournalMagic);
  if (version) return *version < kJournalVersion ? version : std::nullopt;
  if (record.earlier_magic.empty()) return std::nullopt;
  return version_of_records(bytes, record.earlier_magic);
}

// Enough of a record's first line to read its version.
constexpr std::size_t kHeaderBytes = 256;

// No one but the running user or root could have made or changed it.
bool trusted(const EntryOwner& owner) {
  return (owner.standing == OwnerStanding::kRunningUser || owner.standing == OwnerStanding::kSuperuser) &&
         !owner.others_may_write;
}

HiddenDirectory refused(HiddenStanding standing, fs::path entry, std::string owner) {
  HiddenDirectory found;
  found.standing = standing;
  found.refused = std::move(entry);
  found.owner = std::move(owner);
  return found;
}

// The owner of the entry `name` of `dir` as it stands, itself.
std::string owner_name(FileSystem& files, Directory& dir, std::string_view name) {
  const EntryInfo entry = files.entry_info(dir, name);
  return files.owner_of(dir, name, entry.identity).name;
}

// The earlier format's version of the first record of `name` in `dir`
// (earlier_version), read no further than its first line.
std::optional<std::uint64_t> earlier_version_in(FileSystem& files, Directory& dir, const OwnRecordKind& record) {
  Opened<InputFile> opened = files.open_read(dir, record.name);
  if (!opened) return std::nullopt;
  std::array<char, kHeaderBytes> head{};
  const HostResult<std::size_t> got = opened->read(head.data(), head.size());
  if (!got) return std::nullopt;
  return earlier_version(record, std::string_view(head.data(), *got));
}

// A directory that is not the run's own, left by an earlier version (whose
// runs as root gave it to the board's owner) when a record there says so.
HiddenDirectory not_ours(FileSystem& files, Directory& board, Directory* opened, std::string owner) {
  if (opened) {
    for (const OwnRecordKind& record : kRecords) {
      const std::optional<std::uint64_t> version = earlier_version_in(files, *opened, record);
      if (version) {
        HiddenDirectory found = refused(HiddenStanding::kEarlierVersion, opened->path(), std::move(owner));
        found.version = earlier_maker(*version);
        return found;
      }
    }
  }
  return refused(HiddenStanding::kNotOurs, board.entry(kHiddenDirName), std::move(owner));
}

// The board's key a record of this version names, when it reads whole.
std::optional<DirectoryKey> board_of(std::string_view bytes) {
  RunJournal journal;
  if (parse_journal(bytes, journal) != JournalOutcome::kWhole) return std::nullopt;
  return journal.board;
}

}  // namespace

HiddenDirectory find_hidden_directory(FileSystem& files, Directory& board) {
  OpenedSubdirectory opened = files.open_subdirectory(board, kHiddenDirName, LinkRule::kNone);
  switch (opened.outcome) {
    case SubdirectoryOutcome::kAbsent:
      return HiddenDirectory();
    case SubdirectoryOutcome::kOpened:
      break;
    case SubdirectoryOutcome::kNotDirectory:
    case SubdirectoryOutcome::kUntrustedLink:
      return refused(HiddenStanding::kNotOurs, board.entry(kHiddenDirName),
                     owner_name(files, board, kHiddenDirName));
    case SubdirectoryOutcome::kFailed:
      // One the running user may not even open is of no use to it, whoever's it is.
      if (host_reason(opened.status) == HostReason::kNoPermission) {
        return refused(HiddenStanding::kNotOurs, board.entry(kHiddenDirName),
                       owner_name(files, board, kHiddenDirName));
      }
      HiddenDirectory failed;
      failed.standing = HiddenStanding::kFailed;
      failed.status = opened.status;
      return failed;
  }
  Directory& dir = *opened.directory;
  const EntryOwner owner = files.owner_of(board, kHiddenDirName, dir.identity());
  // Root's, seen by another user, who can write nothing there.
  if (!trusted(owner) || (owner.standing == OwnerStanding::kSuperuser && !files.can_add_file(dir))) {
    HiddenDirectory found = refused(HiddenStanding::kNotOurs, board.entry(kHiddenDirName), owner.name);
    found.dir = std::move(opened.directory);  // for a look at its records, never more
    return found;
  }
  HiddenDirectory found;
  found.standing = HiddenStanding::kOurs;
  found.dir = std::move(opened.directory);
  return found;
}

HiddenDirectory examine_hidden_directory(FileSystem& files, Directory& board) {
  HiddenDirectory found = find_hidden_directory(files, board);
  if (found.standing == HiddenStanding::kNotOurs) return not_ours(files, board, found.dir.get(), found.owner);
  if (found.standing != HiddenStanding::kOurs) return found;
  const HostResult<DirectoryKey> board_key = files.directory_key(board);
  for (const OwnRecordKind& record : kRecords) {
    const OwnRecord read = read_own_record(files, *found.dir, record.name);
    if (read.outcome == RecordRead::kNotOurs) {
      return refused(HiddenStanding::kNotOurs, found.dir->entry(record.name), read.owner);
    }
    // A record that cannot be read whole is said by the step that reads it.
    if (read.outcome != RecordRead::kRead) continue;
    if (read.changed_while_read) {
      HiddenDirectory writing;
      writing.standing = HiddenStanding::kInProgress;
      return writing;
    }
    const std::optional<std::uint64_t> version = earlier_version(record, read.bytes);
    if (version) {
      HiddenDirectory earlier = refused(HiddenStanding::kEarlierVersion, found.dir->path(),
                                        owner_name(files, board, kHiddenDirName));
      earlier.version = earlier_maker(*version);
      return earlier;
    }
    const std::optional<DirectoryKey> belongs = board_of(read.bytes);
    if (belongs && board_key && *belongs != *board_key) {
      return refused(HiddenStanding::kOtherBoard, found.dir->entry(record.name), read.owner);
    }
  }
  return found;
}

Opened<Directory> open_hidden_directory(FileSystem& files, Directory& board) {
  HiddenDirectory found = find_hidden_directory(files, board);
  Opened<Directory> opened;
  switch (found.standing) {
    case HiddenStanding::kAbsent:
      return files.make_own_directory(board, kHiddenDirName);
    case HiddenStanding::kOurs:
      opened.handle = std::move(found.dir);
      return opened;
    case HiddenStanding::kFailed:
      opened.status = found.status;
      return opened;
    case HiddenStanding::kNotOurs:
    case HiddenStanding::kEarlierVersion:
    case HiddenStanding::kOtherBoard:
    case HiddenStanding::kInProgress:
      break;
  }
  opened.status = HostStatus::failure(0);
  return opened;
}

OwnRecord read_own_record(FileSystem& files, Directory& hidden, std::string_view name) {
  OwnRecord record;
  const EntryInfo entry = files.entry_info(hidden, name);
  if (entry.kind == EntryKind::kNone) return record;
  record.outcome = RecordRead::kUnreadable;
  Opened<InputFile> opened = files.open_read(hidden, name);
  if (!opened) {
    // A link, a directory or a device: nothing of the run's own.
    if (entry.kind != EntryKind::kRegular && entry.kind != EntryKind::kUnknown) {
      record.outcome = RecordRead::kNotOurs;
      record.owner = files.owner_of(hidden, name, entry.identity).name;
    }
    return record;
  }
  const HostResult<FileIdentity> identity = opened->identity();
  if (!identity) return record;
  record.identity = *identity;
  const EntryOwner owner = files.owner_of(hidden, name, *identity);
  if (!trusted(owner) || identity->links != 1) {
    record.outcome = RecordRead::kNotOurs;
    record.owner = owner.name;
    return record;
  }
  LimitedBytes bytes = read_within(*opened.handle, kRecordLimit);
  const HostResult<FileIdentity> after = opened->identity();
  if (bytes.outcome != LimitedRead::kRead || !after) return record;
  record.outcome = RecordRead::kRead;
  record.changed_while_read = !same_content(*identity, *after) || bytes.bytes.size() != after->size;
  record.bytes = std::move(bytes.bytes);
  return record;
}

FileIdentity own_record_attributes(const Directory& hidden) {
  FileIdentity like = hidden.identity();
  like.mode = 0600;
  return like;
}

}  // namespace tolmere
