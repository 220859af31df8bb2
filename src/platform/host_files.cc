#include "platform/host_files.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace tolmere::host {
namespace {

namespace fs = std::filesystem;

class StdioInputFile final : public InputFile {
 public:
  explicit StdioInputFile(std::FILE* stream) : stream_(stream) {}
  ~StdioInputFile() override { std::fclose(stream_); }
  StdioInputFile(const StdioInputFile&) = delete;
  StdioInputFile& operator=(const StdioInputFile&) = delete;

  std::optional<std::size_t> read(char* out, std::size_t capacity) override {
    std::size_t got = std::fread(out, 1, capacity, stream_);
    if (got == 0 && std::ferror(stream_)) return std::nullopt;
    return got;
  }

  std::optional<std::uint64_t> size() override { return stream_size(stream_); }

 private:
  std::FILE* stream_;
};

// Writes through the host's file descriptor with a buffer of its own: one
// system call per 64 KiB, and none of stdio's set-up per file, which counts
// when a board of ten thousand article files is written.
class FdOutputFile final : public OutputFile {
 public:
  explicit FdOutputFile(int fd) : fd_(fd) {}
  ~FdOutputFile() override {
    if (fd_ >= 0) close_fd(fd_);
  }
  FdOutputFile(const FdOutputFile&) = delete;
  FdOutputFile& operator=(const FdOutputFile&) = delete;

  // Takes over `fd` in a file made with -1.
  void adopt(int fd) { fd_ = fd; }

  bool write(std::string_view bytes) override {
    if (fd_ < 0 || failed_) return false;
    if (buffer_.size() + bytes.size() > kBufferSize) {
      if (!flush()) return false;
      if (bytes.size() >= kBufferSize) return put(bytes.data(), bytes.size());
    }
    if (buffer_.capacity() == 0) buffer_.reserve(kBufferSize);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool sync() override {
    if (fd_ < 0 || !flush()) return false;
    return sync_fd(fd_);
  }

  bool close() override {
    if (fd_ < 0) return false;
    bool ok = flush();
    ok = close_fd(fd_) && ok;
    fd_ = -1;
    return ok;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  bool flush() {
    if (failed_) return false;
    bool ok = put(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

  // Writes every byte, however many calls that takes.
  bool put(const char* data, std::size_t size) {
    while (size > 0 && !failed_) {
      const std::int64_t done = write_some(fd_, data, size);
      if (done <= 0) {
        failed_ = true;
        break;
      }
      data += done;
      size -= static_cast<std::size_t>(done);
    }
    return !failed_;
  }

  int fd_;
  bool failed_ = false;
  std::vector<char> buffer_;
};

}  // namespace

std::unique_ptr<InputFile> wrap_input(std::FILE* stream) {
  if (stream == nullptr) return nullptr;
  return std::make_unique<StdioInputFile>(stream);
}

CreatedFile created_file(const fs::path& path, int (*open_new)(const fs::path&)) {
  auto file = std::make_unique<FdOutputFile>(-1);
  CreatedFile result;
  const int fd = open_new(path);
  if (fd < 0) {
    result.outcome = errno == EEXIST ? CreateOutcome::kNameTaken : CreateOutcome::kFailed;
    return result;
  }
  file->adopt(fd);
  result.file = std::move(file);
  result.outcome = CreateOutcome::kCreated;
  return result;
}

std::unique_ptr<InputFile> PortableFileSystem::open_read(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::status(path, error))) return nullptr;
  return wrap_input(open_stream(path));
}

bool PortableFileSystem::remove(const fs::path& path) {
  std::error_code error;
  return fs::remove(path, error);
}

bool PortableFileSystem::entry_exists(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (error) return false;
  return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

void PortableFileSystem::create_directory(const fs::path& path) {
  std::error_code error;
  fs::create_directory(path, error);
}

std::optional<fs::path> PortableFileSystem::current_directory() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  if (error || here.empty()) return std::nullopt;
  return here;
}

std::optional<fs::path> PortableFileSystem::resolve_links(const fs::path& path) {
  std::error_code error;
  fs::path where = path;
  // A chain of links is followed one link at a time, so that a relative
  // target is taken relative to the directory of the link that names it.
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(where, error)) || error) {
      if (error) return std::nullopt;
      return where;
    }
    fs::path target = fs::read_symlink(where, error);
    if (error) return std::nullopt;
    where = target.is_absolute() ? target : where.parent_path() / target;
  }
  return std::nullopt;
}

}  // namespace tolmere::host
