#include "board/kept_file.h"

#include <string>

#include "board/board_files.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

// The copy of `name` under `kept`; on the way the file is looked at only
// through what was opened.
std::optional<FileIdentity> copy(FileSystem& files, Directory& dir, std::string_view name,
                                 const FileIdentity& expected, Directory& hidden, std::string_view kept) {
  Opened<InputFile> source = files.open_read(dir, name);
  if (!source) return std::nullopt;
  const HostResult<FileIdentity> opened = source->identity();
  if (!opened || !same_file(*opened, expected)) return std::nullopt;
  const std::optional<std::string> bytes = read_rest(*source.handle);
  if (!bytes) return std::nullopt;
  CreatedFile created = files.create_exclusive(hidden, kept);
  if (!created.file) return std::nullopt;
  const HostResult<FileIdentity> made = created.file->identity();
  const bool copied = made && created.file->take_attributes(expected) && created.file->write(*bytes) &&
                      created.file->sync() && created.file->close();
  if (copied) return *made;
  created.file.reset();
  files.remove(hidden, kept);
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Directory> open_hidden_directory(FileSystem& files, Directory& board) {
  OpenedSubdirectory found = files.open_subdirectory(board, kHiddenDirName, LinkRule::kNone);
  if (found.outcome == SubdirectoryOutcome::kAbsent) {
    return std::move(files.make_directory(board, kHiddenDirName, 0700).handle);
  }
  return std::move(found.directory);
}

std::optional<FileIdentity> keep_file(FileSystem& files, Directory& dir, std::string_view name,
                                      const FileIdentity& expected, Directory& hidden,
                                      std::string_view kept) {
  if (files.link_entry(dir, name, hidden, kept)) {
    const EntryInfo linked = files.entry_info(hidden, kept);
    if (linked.kind == EntryKind::kRegular && same_file(linked.identity, expected)) return linked.identity;
    // Something else stood at `name` by the time of the link: it is not kept.
    if (linked.kind != EntryKind::kNone) files.remove(hidden, kept);
    return std::nullopt;
  }
  return copy(files, dir, name, expected, hidden, kept);
}

}  // namespace tolmere
