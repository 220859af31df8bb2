/*
 * Gives a board file a second name in the hidden directory, by hard link first and by a full copy
 * when the link is refused. Both ways compare what they reached with the identity the caller
 * expects, so a file swapped in meanwhile is refused with code 0. The name joins the board name to
 * a run tag cut from a temporary file's name, and the same tag length serves to recognise it
 * later.
 */
#include "board/kept_file.h"

#include <string>

#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

constexpr std::size_t kRunTagDigits = 16;

bool is_tag(std::string_view tag) {
  if (tag.size() != kRunTagDigits) return false;
  for (char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The copy of `name` under `kept`; on the way the file is looked at only
// through what was opened.
HostResult<FileIdentity> copy(FileSystem& files, Directory& dir, std::string_view name,
                              const FileIdentity& expected, Directory& hidden, std::string_view kept) {
  Opened<InputFile> source = files.open_read(dir, name);
  if (!source) return source.status;
  const HostResult<FileIdentity> opened = source->identity();
  if (!opened) return opened.status();
  // Checked on the open handle, so a later change of what `name` refers to cannot alter which file
  // is read.
  if (!same_file(*opened, expected)) return HostStatus::failure(0);
  const std::optional<std::string> bytes = read_rest(*source.handle);
  if (!bytes) return HostStatus::failure(0);
  CreatedFile created = files.create_exclusive(hidden, kept);
  if (!created.file) return created.status;
  OutputFile& out = *created.file;
  const HostResult<FileIdentity> made = out.identity();
  HostStatus done = made ? HostStatus() : made.status();
  if (done) done = out.take_attributes(expected);
  if (done) done = out.write(*bytes);
  if (done) done = out.sync();
  // Closed even after a failed step, but the earliest refusal is the one reported.
  const HostStatus closed = out.close();
  if (done) done = closed;
  if (done) return *made;
  // Reached only once this call created `kept`, so an entry that stood there before is not
  // removed.
  created.file.reset();
  files.remove(hidden, kept);
  return done;
}

}  // namespace

std::string new_run_tag() {
  const std::string name = replacement_name();  // ".tolmere-<16 hex digits>.tmp"
  return name.substr(name.find('-') + 1, kRunTagDigits);
}

std::string kept_name(std::string_view board_name, std::string_view run) {
  std::string name(board_name);
  name.push_back('.');
  name.append(run);
  return name;
}

bool is_kept_name(std::string_view name, std::string_view board_name) {
  // For "index.cgi" the length must be 9 + 1 + 16 = 26; testing it first keeps the index of the
  // dot in range.
  return name.size() == board_name.size() + 1 + kRunTagDigits && name.starts_with(board_name) &&
         name[board_name.size()] == '.' && is_tag(name.substr(board_name.size() + 1));
}

HostResult<FileIdentity> keep_file(FileSystem& files, Directory& dir, std::string_view name,
                                   const FileIdentity& expected, Directory& hidden, std::string_view kept) {
  if (files.link_entry(dir, name, hidden, kept)) {
    const EntryInfo linked = files.entry_info(hidden, kept);
    if (linked.kind == EntryKind::kRegular && same_file(linked.identity, expected)) return linked.identity;
    // Something else stood at `name` by the time of the link: it is not kept.
    if (linked.kind != EntryKind::kNone) files.remove(hidden, kept);
    return HostStatus::failure(0);
  }
  return copy(files, dir, name, expected, hidden, kept);
}

}  // namespace tolmere
