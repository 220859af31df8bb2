/*
 * Tells whether a directory entry is still the file a record names. check_recorded decides from
 * the entry's information alone, while holds_recorded also opens the file and compares size and
 * digest. Both pass a host's refusal through unknown(), which keeps it apart from kOther.
 */
#include "board/recorded_file.h"

#include <optional>

#include "platform/whole_file.h"

namespace tolmere {
namespace {

Recorded unknown(HostStatus* failure, const HostStatus& status) {
  // kUnknown must not reach the caller with a success status, so an ok one becomes a failure of
  // code 0.
  if (failure) *failure = status.ok() ? HostStatus::failure(0) : status;
  return Recorded::kUnknown;
}

}  // namespace

Recorded check_recorded(FileSystem& files, Directory& dir, std::string_view name, const FileKey& identity,
                        HostStatus* failure) {
  const EntryInfo entry = files.entry_info(dir, name);
  switch (entry.kind) {
    case EntryKind::kNone:
      return Recorded::kAbsent;
    case EntryKind::kUnknown:
      return unknown(failure, entry.status);
    case EntryKind::kRegular:
      return is_recorded_file(entry, identity) ? Recorded::kSame : Recorded::kOther;
    default:
      return Recorded::kOther;
  }
}

bool is_recorded_file(const EntryInfo& entry, const FileKey& identity) {
  return entry.kind == EntryKind::kRegular && key_of(entry.identity) == identity;
}

Recorded holds_recorded(FileSystem& files, Directory& dir, std::string_view name, const FileKey* identity,
                        const ContentDigest& content, HostStatus* failure) {
  const EntryInfo entry = files.entry_info(dir, name);
  if (entry.kind == EntryKind::kNone) return Recorded::kAbsent;
  if (entry.kind == EntryKind::kUnknown) return unknown(failure, entry.status);
  if (entry.kind != EntryKind::kRegular) return Recorded::kOther;
  Opened<InputFile> opened = files.open_read(dir, name);
  if (!opened) return unknown(failure, opened.status);
  // Asked again of the open handle, since the name may have come to stand for another file after
  // the look above.
  const HostResult<FileIdentity> now = opened->identity();
  if (!now) return unknown(failure, now.status());
  if ((identity && key_of(*now) != *identity) || now->size != content.size) return Recorded::kOther;
  const std::optional<ContentDigest> read = digest_rest(*opened.handle, content.size);
  // An empty result carries no host status, hence code 0.
  if (!read) return unknown(failure, HostStatus::failure(0));
  return *read == content ? Recorded::kSame : Recorded::kOther;
}

}  // namespace tolmere
