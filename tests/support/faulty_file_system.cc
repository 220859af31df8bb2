#include "support/faulty_file_system.h"

#include <algorithm>

namespace tolmere::testing {
namespace {

namespace fs = std::filesystem;

// Hands out a few bytes on its first read and fails every read after it.
class FailingInputFile final : public InputFile {
 public:
  explicit FailingInputFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

  std::optional<std::size_t> read(char* out, std::size_t capacity) override {
    if (read_once_) return std::nullopt;
    read_once_ = true;
    return file_->read(out, std::min<std::size_t>(capacity, 8));
  }
  std::optional<std::uint64_t> size() override { return file_->size(); }

 private:
  std::unique_ptr<InputFile> file_;
  bool read_once_ = false;
};

class FaultyOutputFile final : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> file, Fault fault)
      : file_(std::move(file)), fault_(fault) {}

  bool write(std::string_view bytes) override {
    return fault_ != Fault::kWrite && file_->write(bytes);
  }
  bool sync() override { return fault_ != Fault::kSync && file_->sync(); }
  bool close() override {
    const bool closed = file_->close();
    return fault_ != Fault::kClose && closed;
  }

 private:
  std::unique_ptr<OutputFile> file_;
  Fault fault_;
};

}  // namespace

std::string_view fault_name(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "None";
    case Fault::kRead: return "Read";
    case Fault::kResolveLinks: return "ResolveLinks";
    case Fault::kOpenForWriting: return "OpenForWriting";
    case Fault::kCreate: return "Create";
    case Fault::kCopyAttributes: return "CopyAttributes";
    case Fault::kWrite: return "Write";
    case Fault::kSync: return "Sync";
    case Fault::kClose: return "Close";
    case Fault::kRename: return "Rename";
    case Fault::kSyncDirectory: return "SyncDirectory";
  }
  return "?";
}

void PrintTo(Fault fault, std::ostream* os) { *os << fault_name(fault); }

std::unique_ptr<OutputFile> FaultyFileSystem::wrap(std::unique_ptr<OutputFile> file) {
  if (!file) return nullptr;
  return std::make_unique<FaultyOutputFile>(std::move(file), fault_);
}

std::unique_ptr<InputFile> FaultyFileSystem::open_read(const fs::path& p) {
  std::unique_ptr<InputFile> file = RootedFileSystem::open_read(p);
  if (!file || fault_ != Fault::kRead) return file;
  return std::make_unique<FailingInputFile>(std::move(file));
}

std::unique_ptr<OutputFile> FaultyFileSystem::create_or_truncate(const fs::path& p) {
  return wrap(RootedFileSystem::create_or_truncate(p));
}

CreatedFile FaultyFileSystem::create_exclusive(const fs::path& p) {
  if (before_create) before_create(p);
  if (fault_ == Fault::kCreate) return CreatedFile{CreateOutcome::kFailed, nullptr};
  CreatedFile created = RootedFileSystem::create_exclusive(p);
  created.file = wrap(std::move(created.file));
  return created;
}

bool FaultyFileSystem::can_open_for_writing(const fs::path& p) {
  return fault_ != Fault::kOpenForWriting && RootedFileSystem::can_open_for_writing(p);
}

bool FaultyFileSystem::copy_attributes(const fs::path& like, const fs::path& p) {
  return fault_ != Fault::kCopyAttributes && RootedFileSystem::copy_attributes(like, p);
}

bool FaultyFileSystem::rename_over(const fs::path& from, const fs::path& to) {
  return fault_ != Fault::kRename && RootedFileSystem::rename_over(from, to);
}

bool FaultyFileSystem::sync_directory(const fs::path& d) {
  return fault_ != Fault::kSyncDirectory && RootedFileSystem::sync_directory(d);
}

std::optional<fs::path> FaultyFileSystem::resolve_links(const fs::path& p) {
  if (fault_ == Fault::kResolveLinks) return std::nullopt;
  return RootedFileSystem::resolve_links(p);
}

}  // namespace tolmere::testing
