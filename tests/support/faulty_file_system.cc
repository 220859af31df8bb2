#include "support/faulty_file_system.h"

namespace tolmere::testing {
namespace {

namespace fs = std::filesystem;

class FaultyInput final : public InputFile {
 public:
  FaultyInput(std::unique_ptr<InputFile> file, FaultyFileSystem& owner, fs::path path)
      : file_(std::move(file)), owner_(owner), path_(std::move(path)) {}
  std::optional<std::size_t> read(char* out, std::size_t capacity) override {
    if (owner_.should_fail(Op::kRead, path_)) return std::nullopt;
    return file_->read(out, capacity);
  }
  std::optional<std::uint64_t> size() override {
    if (owner_.should_fail(Op::kSize, path_)) return std::nullopt;
    return file_->size();
  }

 private:
  std::unique_ptr<InputFile> file_;
  FaultyFileSystem& owner_;
  fs::path path_;
};

class FaultyOutput final : public OutputFile {
 public:
  FaultyOutput(std::unique_ptr<OutputFile> file, FaultyFileSystem& owner, fs::path path)
      : file_(std::move(file)), owner_(owner), path_(std::move(path)) {}
  bool write(std::string_view bytes) override {
    if (owner_.should_fail(Op::kWrite, path_)) failed_ = true;
    return file_->write(bytes) && !failed_;
  }
  bool sync() override { return !owner_.should_fail(Op::kSync, path_) && file_->sync() && !failed_; }
  bool close() override {
    bool refused = owner_.should_fail(Op::kClose, path_);
    return file_->close() && !refused && !failed_;
  }

 private:
  std::unique_ptr<OutputFile> file_;
  FaultyFileSystem& owner_;
  fs::path path_;
  bool failed_ = false;
};

}  // namespace

const char* op_name(Op op) {
  switch (op) {
    case Op::kOpenRead:
      return "open_read";
    case Op::kRead:
      return "read";
    case Op::kSize:
      return "size";
    case Op::kCreateExclusive:
      return "create_exclusive";
    case Op::kCanOpenForWriting:
      return "can_open_for_writing";
    case Op::kCopyAttributes:
      return "copy_attributes";
    case Op::kWrite:
      return "write";
    case Op::kSync:
      return "sync";
    case Op::kClose:
      return "close";
    case Op::kRename:
      return "rename";
    case Op::kSyncDirectory:
      return "sync_directory";
    case Op::kRemove:
      return "remove";
    case Op::kEntryExists:
      return "entry_exists";
    case Op::kCreateDirectory:
      return "create_directory";
    case Op::kCurrentDirectory:
      return "current_directory";
    case Op::kResolveLinks:
      return "resolve_links";
    case Op::kEntryKind:
      return "entry_kind";
    case Op::kSameFile:
      return "same_file";
    case Op::kLockDirectory:
      return "lock_directory";
    case Op::kSyncFileSystem:
      return "sync_file_system";
    case Op::kListDirectory:
      return "list_directory";
  }
  return "?";
}

void PrintTo(Op op, std::ostream* os) { *os << op_name(op); }

bool FaultyFileSystem::should_fail(Op op, const fs::path& path) {
  calls_.push_back(std::string(op_name(op)) + " " + path.string());
  if (before_call) before_call(calls_.size(), op);
  if (fail_at_ != 0 && calls_.size() == fail_at_) return true;
  return rule_ && rule_(op, path);
}

std::unique_ptr<InputFile> FaultyFileSystem::open_read(const fs::path& p) {
  if (should_fail(Op::kOpenRead, p)) return nullptr;
  std::unique_ptr<InputFile> file = RootedFileSystem::open_read(p);
  if (!file) return nullptr;
  return std::make_unique<FaultyInput>(std::move(file), *this, p);
}

CreatedFile FaultyFileSystem::create_exclusive(const fs::path& p) {
  if (before_create) before_create(p);
  if (should_fail(Op::kCreateExclusive, p)) return {};
  CreatedFile created = RootedFileSystem::create_exclusive(p);
  if (created.file) created.file = std::make_unique<FaultyOutput>(std::move(created.file), *this, p);
  return created;
}

bool FaultyFileSystem::can_open_for_writing(const fs::path& p) {
  return !should_fail(Op::kCanOpenForWriting, p) && RootedFileSystem::can_open_for_writing(p);
}

bool FaultyFileSystem::copy_attributes(const fs::path& like, const fs::path& p) {
  return !should_fail(Op::kCopyAttributes, p) && RootedFileSystem::copy_attributes(like, p);
}

bool FaultyFileSystem::rename_over(const fs::path& from, const fs::path& to) {
  return !should_fail(Op::kRename, to) && RootedFileSystem::rename_over(from, to);
}

bool FaultyFileSystem::sync_directory(const fs::path& d) {
  return !should_fail(Op::kSyncDirectory, d) && RootedFileSystem::sync_directory(d);
}

bool FaultyFileSystem::remove(const fs::path& p) {
  return !should_fail(Op::kRemove, p) && RootedFileSystem::remove(p);
}

bool FaultyFileSystem::entry_exists(const fs::path& p) {
  return !should_fail(Op::kEntryExists, p) && RootedFileSystem::entry_exists(p);
}

void FaultyFileSystem::create_directory(const fs::path& p) {
  if (!should_fail(Op::kCreateDirectory, p)) RootedFileSystem::create_directory(p);
}

std::optional<fs::path> FaultyFileSystem::current_directory() {
  if (should_fail(Op::kCurrentDirectory, fs::path())) return std::nullopt;
  return RootedFileSystem::current_directory();
}

std::optional<fs::path> FaultyFileSystem::resolve_links(const fs::path& p) {
  if (should_fail(Op::kResolveLinks, p)) return std::nullopt;
  return RootedFileSystem::resolve_links(p);
}

EntryKind FaultyFileSystem::entry_kind(const fs::path& p) {
  if (should_fail(Op::kEntryKind, p)) return EntryKind::kUnknown;
  return RootedFileSystem::entry_kind(p);
}

bool FaultyFileSystem::same_file(const fs::path& a, const fs::path& b) {
  return !should_fail(Op::kSameFile, a) && RootedFileSystem::same_file(a, b);
}

LockResult FaultyFileSystem::lock_directory(const fs::path& d) {
  if (should_fail(Op::kLockDirectory, d)) return {};
  return RootedFileSystem::lock_directory(d);
}

bool FaultyFileSystem::sync_file_system(const fs::path& d) {
  return !should_fail(Op::kSyncFileSystem, d) && RootedFileSystem::sync_file_system(d);
}

std::optional<std::vector<std::string>> FaultyFileSystem::list_directory(const fs::path& d) {
  if (should_fail(Op::kListDirectory, d)) return std::nullopt;
  return RootedFileSystem::list_directory(d);
}

}  // namespace tolmere::testing
