/*
 * Lays a record of pretended changes over the wrapped file system. Calls that would change an
 * entry alter only four in-memory tables, and later lookups consult those tables before they pass
 * a question on. The tables are keyed by the text of a directory's path, so a change is found
 * again only through a Directory whose path is spelled the same. A pretended directory has no host
 * handle, which is why lookups test for one before they turn to FileSystemWrapper.
 */
#include "platform/dry_run_file_system.h"

#include <cerrno>

namespace tolmere {
namespace {

// Takes every byte and keeps none.
class DiscardingFile final : public OutputFile {
 public:
  HostStatus write(std::string_view) override { return state(); }
  HostStatus write_through() override { return state(); }
  HostStatus take_attributes(const FileIdentity&) override { return state(); }
  HostResult<FileIdentity> identity() override { return FileIdentity(); }  // as entry_info pretends
  HostStatus sync() override { return state(); }
  HostStatus close() override {
    // Read before closed_ is set, so the first close succeeds and a second one, like any later
    // write, fails with EBADF.
    const HostStatus was = state();
    closed_ = true;
    return was;
  }

 private:
  HostStatus state() const { return closed_ ? HostStatus::failure(EBADF) : HostStatus(); }
  bool closed_ = false;
};

}  // namespace

// Takes the path's raw bytes without conversion, so no two different paths share a key. Where path
// characters are two bytes wide, three characters give a key of six bytes.
std::string DryRunFileSystem::path_key(const std::filesystem::path& path) {
  const std::filesystem::path::string_type& native = path.native();
  return std::string(reinterpret_cast<const char*>(native.data()), native.size() * sizeof(native[0]));
}

std::string DryRunFileSystem::entry_key(const std::filesystem::path& dir, std::string_view name) {
  std::string key = path_key(dir);
  // Keeps directory and name apart: without it, "/a" with "bc" and "/ab" with "c" would both give
  // "/abc".
  key.push_back('\0');
  key.append(name);
  return key;
}

OpenedSubdirectory DryRunFileSystem::open_subdirectory(Directory& parent, std::string_view name,
                                                       LinkRule rule) {
  const std::filesystem::path path = parent.entry(name);
  // Tested before the parent, because a pretended directory may itself stand in a pretended one.
  if (pretended_dirs_.contains(path_key(path))) {
    OpenedSubdirectory result;
    result.outcome = SubdirectoryOutcome::kOpened;
    result.directory = std::make_unique<Directory>(path, Directory::kNoHandle);
    return result;
  }
  // The parent exists only in the tables, so there is nothing to ask the host about.
  if (pretended_directory(parent)) {
    OpenedSubdirectory result;
    result.outcome = SubdirectoryOutcome::kAbsent;
    result.status = HostStatus::failure(ENOENT);
    return result;
  }
  return FileSystemWrapper::open_subdirectory(parent, name, rule);
}

Opened<Directory> DryRunFileSystem::make_directory(Directory& parent, std::string_view name, std::uint32_t) {
  Opened<Directory> result;
  // Sees real and pretended entries alike. Anything but kNone counts as taken, a failed query
  // (kUnknown) included.
  if (entry_info(parent, name).kind != EntryKind::kNone) {
    result.status = HostStatus::failure(EEXIST);
    return result;
  }
  const std::filesystem::path path = parent.entry(name);
  // Recorded twice: by its own path for calls that are handed the directory, and by parent and
  // name for calls that look it up as an entry.
  pretended_dirs_.insert(path_key(path));
  pretended_dir_entries_.insert(entry_key(parent.path(), name));
  result.handle = std::make_unique<Directory>(path, Directory::kNoHandle);
  return result;
}

EntryOwner DryRunFileSystem::owner_of(Directory& dir, std::string_view name, const FileIdentity& opened) {
  const std::string key = entry_key(dir.path(), name);
  if (pretended_.contains(key) || pretended_dir_entries_.contains(key)) {
    EntryOwner owner;
    owner.standing = OwnerStanding::kRunningUser;
    return owner;
  }
  return FileSystemWrapper::owner_of(dir, name, opened);
}

HostResult<DirectoryKey> DryRunFileSystem::directory_key(Directory& dir) {
  if (pretended_directory(dir)) return DirectoryKey{};
  return FileSystemWrapper::directory_key(dir);
}

Opened<InputFile> DryRunFileSystem::open_read(Directory& dir, std::string_view name) {
  const std::string key = entry_key(dir.path(), name);
  // A created file is refused too, although entry_info finds it: DiscardingFile kept no bytes to
  // read back.
  if (pretended_directory(dir) || pretended_.contains(key) || removed_.contains(key)) {
    Opened<InputFile> nothing;
    nothing.status = HostStatus::failure(ENOENT);
    return nothing;
  }
  return FileSystemWrapper::open_read(dir, name);
}

CreatedFile DryRunFileSystem::create_exclusive(Directory& dir, std::string_view name) {
  CreatedFile result;
  std::string key = entry_key(dir.path(), name);
  if (entry_info_by_key(dir, name, key).kind != EntryKind::kNone) {
    result.outcome = CreateOutcome::kNameTaken;
    result.status = HostStatus::failure(EEXIST);
    return result;
  }
  // The key is moved away here, so the lookup above must come first. The default identity gives
  // the file size 0.
  pretended_.emplace(std::move(key), FileIdentity());
  result.outcome = CreateOutcome::kCreated;
  result.file = std::make_unique<DiscardingFile>();
  return result;
}

HostStatus DryRunFileSystem::rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                                         std::string_view to) {
  const EntryInfo source = entry_info(from_dir, from);
  if (source.kind == EntryKind::kNone || source.kind == EntryKind::kUnknown) return source.status;
  const std::string from_key = entry_key(from_dir.path(), from);
  const std::string to_key = entry_key(to_dir.path(), to);
  // Without this, a real file renamed to itself would land in both removed_ and pretended_, and
  // open_read would no longer find it.
  if (from_key == to_key) return HostStatus();
  // erase returns 0 when the source was not a pretended file; the host's entry must then be hidden
  // through removed_.
  if (pretended_.erase(from_key) == 0) removed_.insert(from_key);
  // Assignment, not emplace, so a pretended file already at the target takes the source's
  // identity. After "tmp" is created and renamed to "out", only "out" is left in pretended_.
  pretended_[to_key] = source.identity;
  return HostStatus();
}

HostStatus DryRunFileSystem::link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                                        std::string_view to) {
  const EntryInfo source = entry_info(from_dir, from);
  if (source.kind == EntryKind::kNone || source.kind == EntryKind::kUnknown) return source.status;
  if (entry_info(to_dir, to).kind != EntryKind::kNone) return HostStatus::failure(EEXIST);
  // The source keeps its name and both names carry one identity, so same_file holds for them. The
  // link count is not raised.
  pretended_.emplace(entry_key(to_dir.path(), to), source.identity);
  return HostStatus();
}

HostStatus DryRunFileSystem::remove(Directory& dir, std::string_view name) {
  const std::string key = entry_key(dir.path(), name);
  // In a pretended directory there is no host entry to hide, so removed_ is left alone.
  if (pretended_.erase(key) == 0 && !pretended_directory(dir)) removed_.insert(key);
  return HostStatus();
}

EntryInfo DryRunFileSystem::entry_info(Directory& dir, std::string_view name) {
  return entry_info_by_key(dir, name, entry_key(dir.path(), name));
}

EntryInfo DryRunFileSystem::entry_info_by_key(Directory& dir, std::string_view name, const std::string& key) {
  EntryInfo info;
  // Looked up before removed_, so a name that was removed and then created again is found as a
  // file.
  if (const auto file = pretended_.find(key); file != pretended_.end()) {
    info.kind = EntryKind::kRegular;
    info.identity = file->second;
    return info;
  }
  if (pretended_dir_entries_.contains(key)) {
    info.kind = EntryKind::kDirectory;
    return info;
  }
  if (pretended_directory(dir) || removed_.contains(key)) {
    info.kind = EntryKind::kNone;
    info.status = HostStatus::failure(ENOENT);
    return info;
  }
  return FileSystemWrapper::entry_info(dir, name);
}

// Answered without the host, since the directory may be a pretended one with no handle.
HostStatus DryRunFileSystem::sync_directory(Directory&) { return HostStatus(); }

HostStatus DryRunFileSystem::sync_file_system(Directory&) { return HostStatus(); }

// A directory the dry run pretended to make takes what the run would put in
// it; whether it could be made is asked of its parent.
HostStatus DryRunFileSystem::can_add_file(Directory& dir) {
  if (pretended_directory(dir)) return HostStatus();
  return FileSystemWrapper::can_add_file(dir);
}

HostResult<std::vector<std::string>> DryRunFileSystem::list_directory(Directory& dir) {
  if (pretended_directory(dir)) return std::vector<std::string>();
  HostResult<std::vector<std::string>> names = FileSystemWrapper::list_directory(dir);
  // Only a successful listing holds a vector to filter; a failure is returned as it came.
  if (names) {
    std::erase_if(*names,
                  [&](const std::string& name) { return removed_.contains(entry_key(dir.path(), name)); });
  }
  return names;
}

LockResult DryRunFileSystem::lock_board(Directory& dir, LockMode) {
  // The caller's mode is dropped, so even a kHold request gets a probe's answer: kLocked then
  // means free and comes without a lock object.
  return FileSystemWrapper::lock_board(dir, LockMode::kProbe);
}

}  // namespace tolmere
