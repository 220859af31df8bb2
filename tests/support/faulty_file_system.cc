/*
 * Puts a gate in front of file system operations so that a test can make a chosen one fail. Each
 * override first passes its operation and path to should_fail, which records the call and decides,
 * and then either returns a refusal or hands the call to RootedFileSystem. Files that open_read
 * and create_exclusive hand out are wrapped in FaultyInput and FaultyOutput, whose calls go
 * through the same should_fail. Operations on directories, on entries and on open files therefore
 * share one log and one count, and the n-th call can fall on any of them.
 */
#include "support/faulty_file_system.h"

#include <algorithm>
#include <cerrno>

namespace tolmere::testing {
namespace {

namespace fs = std::filesystem;

// Forwards to the real file unless the owner refuses the call. A refused read returns before the
// real file is asked, so no bytes are consumed and a later read carries on from the same place.
class FaultyInput final : public InputFile {
 public:
  FaultyInput(std::unique_ptr<InputFile> file, FaultyFileSystem& owner, fs::path path)
      : file_(std::move(file)), owner_(owner), path_(std::move(path)) {}
  HostResult<std::size_t> read(char* out, std::size_t capacity) override {
    if (owner_.should_fail(Op::kRead, path_)) return owner_.refusal();
    return file_->read(out, capacity);
  }
  HostResult<FileIdentity> identity() override {
    if (owner_.should_fail(Op::kIdentity, path_)) return owner_.refusal();
    return file_->identity();
  }

 private:
  std::unique_ptr<InputFile> file_;
  // Held by reference, so the file system must outlive the files it opened.
  FaultyFileSystem& owner_;
  fs::path path_;
};

// Unlike FaultyInput, this wrapper remembers a refused write or write_through: from then on write,
// write_through, sync and close all report failure, even when the real file succeeds. Refusing
// take_attributes, identity or sync affects that one call.
class FaultyOutput final : public OutputFile {
 public:
  FaultyOutput(std::unique_ptr<OutputFile> file, FaultyFileSystem& owner, fs::path path)
      : file_(std::move(file)), owner_(owner), path_(std::move(path)) {}
  HostStatus write(std::string_view bytes) override {
    // The bytes go to the real file even when the call is refused; only the answer changes. With
    // the second of three writes refused, the first reports the file's own result and the second
    // and third both fail.
    if (owner_.should_fail(Op::kWrite, path_)) failed_ = true;
    const HostStatus wrote = file_->write(bytes);
    return failed_ ? owner_.refusal() : wrote;
  }
  HostStatus write_through() override {
    if (owner_.should_fail(Op::kWriteThrough, path_)) failed_ = true;
    const HostStatus wrote = file_->write_through();
    return failed_ ? refused_call() : wrote;
  }
  HostStatus take_attributes(const FileIdentity& like) override {
    if (owner_.should_fail(Op::kTakeAttributes, path_)) return owner_.refusal();
    return file_->take_attributes(like);
  }
  HostResult<FileIdentity> identity() override {
    if (owner_.should_fail(Op::kIdentity, path_)) return owner_.refusal();
    return file_->identity();
  }
  HostStatus sync() override {
    // A sync refused here does not reach the file and leaves failed_ as it was. After a refused
    // write the real sync still runs, but its result is replaced by the refusal.
    if (owner_.should_fail(Op::kSync, path_)) return owner_.refusal();
    const HostStatus synced = file_->sync();
    return failed_ ? owner_.refusal() : synced;
  }
  HostStatus close() override {
    // The question comes before the real close, so before_call runs while the file is still open.
    // The real file is closed even when the answer is a refusal, so a refused close leaves no
    // handle open behind it.
    const bool refused = owner_.should_fail(Op::kClose, path_);
    const HostStatus closed = file_->close();
    return refused || failed_ ? owner_.refusal() : closed;
  }

 private:
  std::unique_ptr<OutputFile> file_;
  FaultyFileSystem& owner_;
  fs::path path_;
  // Set by a refused write or write_through and not cleared again for the life of this file.
  bool failed_ = false;
};

}  // namespace

HostStatus refused_call() {
#ifdef _WIN32
  return HostStatus::failure(31);  // ERROR_GEN_FAILURE
#else
  return HostStatus::failure(EIO);
#endif
}

int no_space_code() {
#ifdef _WIN32
  return 112;  // ERROR_DISK_FULL
#else
  return ENOSPC;
#endif
}

int no_permission_code() {
#ifdef _WIN32
  return 5;  // ERROR_ACCESS_DENIED
#else
  return EACCES;
#endif
}

// These names are the first word of each entry in calls(), and calls_of searches for them, so a
// name must hold no space and belong to one operation alone. The switch has no default; a value
// without a case gives "?".
const char* op_name(Op op) {
  switch (op) {
    case Op::kOpenDirectory:
      return "open_directory";
    case Op::kOpenSubdirectory:
      return "open_subdirectory";
    case Op::kMakeDirectory:
      return "make_directory";
    case Op::kOpenRead:
      return "open_read";
    case Op::kRead:
      return "read";
    case Op::kIdentity:
      return "identity";
    case Op::kCreateExclusive:
      return "create_exclusive";
    case Op::kTakeAttributes:
      return "take_attributes";
    case Op::kWrite:
      return "write";
    case Op::kWriteThrough:
      return "write_through";
    case Op::kSync:
      return "sync";
    case Op::kClose:
      return "close";
    case Op::kRename:
      return "rename";
    case Op::kLink:
      return "link";
    case Op::kRemove:
      return "remove";
    case Op::kEntryInfo:
      return "entry_info";
    case Op::kCanReplace:
      return "can_replace";
    case Op::kSyncDirectory:
      return "sync_directory";
    case Op::kSyncFileSystem:
      return "sync_file_system";
    case Op::kListDirectory:
      return "list_directory";
    case Op::kLockBoard:
      return "lock_board";
    case Op::kCurrentDirectory:
      return "current_directory";
    case Op::kResolveLinks:
      return "resolve_links";
    case Op::kCanAddFile:
      return "can_add_file";
    case Op::kFreeRoom:
      return "free_room";
  }
  return "?";
}

void PrintTo(Op op, std::ostream* os) { *os << op_name(op); }

int FaultyFileSystem::calls_of(Op op) const {
  // The space after the name keeps operations apart whose names begin alike: "sync " does not
  // match "sync_directory /b", nor "write " an entry of write_through.
  const std::string start = std::string(op_name(op)) + " ";
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                        [&start](const std::string& call) { return call.starts_with(start); }));
}

bool FaultyFileSystem::should_fail(Op op, const fs::path& path) {
  // Recording comes first, so calls_.size() is this call's number counted from 1, and refused
  // calls are counted too. With fail_call(3), the third entry makes the size 3 and that call
  // fails; the fourth is left to the rule.
  calls_.push_back(std::string(op_name(op)) + " " + path.string());
  // The hook runs before fail_at_ and rule_ are read, so a rule it sets already applies to this
  // very call.
  if (before_call) before_call(calls_.size(), op);
  if (fail_at_ != 0 && calls_.size() == fail_at_) return true;
  // Without a rule the call goes through. The rule is not asked about a call already refused by
  // its number.
  return rule_ && rule_(op, path);
}

Opened<Directory> FaultyFileSystem::open_directory(const fs::path& path) {
  if (should_fail(Op::kOpenDirectory, path)) return {nullptr, refusal()};
  return RootedFileSystem::open_directory(path);
}

OpenedSubdirectory FaultyFileSystem::open_subdirectory(Directory& parent, std::string_view name,
                                                       LinkRule rule) {
  if (should_fail(Op::kOpenSubdirectory, parent.entry(name))) {
    OpenedSubdirectory refused;
    refused.status = refusal();
    return refused;
  }
  return RootedFileSystem::open_subdirectory(parent, name, rule);
}

Opened<Directory> FaultyFileSystem::make_directory(Directory& parent, std::string_view name,
                                                   std::uint32_t mode) {
  if (should_fail(Op::kMakeDirectory, parent.entry(name))) return {nullptr, refusal()};
  return RootedFileSystem::make_directory(parent, name, mode);
}

Opened<Directory> FaultyFileSystem::make_own_directory(Directory& parent, std::string_view name) {
  // Shares kMakeDirectory with make_directory, so a rule or calls_of for that operation covers
  // both ways of making a directory.
  if (should_fail(Op::kMakeDirectory, parent.entry(name))) return {nullptr, refusal()};
  return RootedFileSystem::make_own_directory(parent, name);
}

Opened<InputFile> FaultyFileSystem::open_read(Directory& dir, std::string_view name) {
  const fs::path path = dir.entry(name);
  if (should_fail(Op::kOpenRead, path)) return {nullptr, refusal()};
  Opened<InputFile> file = RootedFileSystem::open_read(dir, name);
  // Only a file that did open is wrapped; a failed open is returned with the status the base class
  // gave. The wrapper keeps the path so that later reads are logged and judged under it.
  if (file) file.handle = std::make_unique<FaultyInput>(std::move(file.handle), *this, path);
  return file;
}

CreatedFile FaultyFileSystem::create_exclusive(Directory& dir, std::string_view name) {
  const fs::path path = dir.entry(name);
  // Runs ahead of should_fail, so it comes before before_call and also for a creation that is then
  // refused.
  if (before_create) before_create(path);
  if (should_fail(Op::kCreateExclusive, path)) {
    CreatedFile refused;
    refused.status = refusal();
    return refused;
  }
  CreatedFile created = RootedFileSystem::create_exclusive(dir, name);
  // Only the file is exchanged for the wrapper; the rest of the result stays as the base class
  // filled it in.
  if (created.file) created.file = std::make_unique<FaultyOutput>(std::move(created.file), *this, path);
  return created;
}

HostStatus FaultyFileSystem::rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                                         std::string_view to) {
  // The rule and the log see the target path, not the source. To refuse a rename of a.tmp over
  // a.txt, a rule must match a.txt.
  if (should_fail(Op::kRename, to_dir.entry(to))) return refusal();
  return RootedFileSystem::rename_over(from_dir, from, to_dir, to);
}

HostStatus FaultyFileSystem::link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                                        std::string_view to) {
  // As with a rename, the path judged is that of the new entry.
  if (should_fail(Op::kLink, to_dir.entry(to))) return refusal();
  return RootedFileSystem::link_entry(from_dir, from, to_dir, to);
}

HostStatus FaultyFileSystem::remove(Directory& dir, std::string_view name) {
  if (should_fail(Op::kRemove, dir.entry(name))) return refusal();
  return RootedFileSystem::remove(dir, name);
}

EntryInfo FaultyFileSystem::entry_info(Directory& dir, std::string_view name) {
  if (should_fail(Op::kEntryInfo, dir.entry(name))) {
    EntryInfo refused;
    refused.status = refusal();
    return refused;
  }
  return RootedFileSystem::entry_info(dir, name);
}

bool FaultyFileSystem::can_replace(Directory& dir, std::string_view name) {
  // The answer is a plain bool, so a refusal is simply false and carries no error code.
  // should_fail stands on the left so that the call is counted whatever the host would answer.
  return !should_fail(Op::kCanReplace, dir.entry(name)) && RootedFileSystem::can_replace(dir, name);
}

HostStatus FaultyFileSystem::sync_directory(Directory& dir) {
  if (should_fail(Op::kSyncDirectory, dir.path())) return refusal();
  return RootedFileSystem::sync_directory(dir);
}

HostStatus FaultyFileSystem::sync_file_system(Directory& dir) {
  if (should_fail(Op::kSyncFileSystem, dir.path())) return refusal();
  return RootedFileSystem::sync_file_system(dir);
}

HostResult<std::vector<std::string>> FaultyFileSystem::list_directory(Directory& dir) {
  if (should_fail(Op::kListDirectory, dir.path())) return refusal();
  return RootedFileSystem::list_directory(dir);
}

LockResult FaultyFileSystem::lock_board(Directory& dir, LockMode mode) {
  // The mode is put in front of the path as text, so holding /b is logged as "lock_board hold /b".
  // A rule for kLockBoard receives this prefixed path and must not compare it with the bare
  // directory. concat adds no separator, and operator/ would drop the prefix before an absolute
  // path.
  const fs::path described =
      fs::path(mode == LockMode::kHold ? "hold " : "probe ").concat(dir.path().native());
  if (should_fail(Op::kLockBoard, described)) {
    LockResult refused;
    refused.status = refusal();
    return refused;
  }
  return RootedFileSystem::lock_board(dir, mode);
}

HostResult<fs::path> FaultyFileSystem::current_directory() {
  // There is no path to report, so the rule gets an empty one. The entry still ends in the space
  // that calls_of looks for.
  if (should_fail(Op::kCurrentDirectory, fs::path())) return refusal();
  return RootedFileSystem::current_directory();
}

ResolvedPath FaultyFileSystem::resolve_links(const fs::path& path) {
  if (should_fail(Op::kResolveLinks, path)) {
    ResolvedPath refused;
    refused.status = refusal();
    return refused;
  }
  return RootedFileSystem::resolve_links(path);
}

HostStatus FaultyFileSystem::set_directory_mode(Directory& dir, std::uint32_t mode) {
  if (should_fail(Op::kTakeAttributes, dir.path())) return refusal();
  return RootedFileSystem::set_directory_mode(dir, mode);
}

HostStatus FaultyFileSystem::can_add_file(Directory& dir) {
  if (should_fail(Op::kCanAddFile, dir.path())) return refusal();
  return RootedFileSystem::can_add_file(dir);
}

HostResult<FreeRoom> FaultyFileSystem::free_room(Directory& dir) {
  if (should_fail(Op::kFreeRoom, dir.path())) return refusal();
  // A refusal goes before the preset answer, so a test that sets room can still make this call
  // fail.
  if (room) return *room;
  return RootedFileSystem::free_room(dir);
}

}  // namespace tolmere::testing
