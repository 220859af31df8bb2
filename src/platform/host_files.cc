#include "platform/host_files.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace tolmere::host {
namespace {

namespace fs = std::filesystem;

class FdInputFile final : public InputFile {
 public:
  explicit FdInputFile(int fd) : fd_(fd) {}
  ~FdInputFile() override { close_fd(fd_); }
  FdInputFile(const FdInputFile&) = delete;
  FdInputFile& operator=(const FdInputFile&) = delete;

  HostResult<std::size_t> read(char* out, std::size_t capacity) override {
    const std::int64_t got = read_some(fd_, out, capacity);
    if (got < 0) return errno_failure();
    return static_cast<std::size_t>(got);
  }

  HostResult<FileIdentity> identity() override { return fd_identity(fd_); }

 private:
  int fd_;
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

  HostStatus write(std::string_view bytes) override {
    if (fd_ < 0) return HostStatus::failure(EBADF);
    if (!failure_.ok()) return failure_;
    unsynced_ = true;
    if (buffer_.size() + bytes.size() > kBufferSize) {
      if (!flush()) return failure_;
      if (bytes.size() >= kBufferSize) return put(bytes.data(), bytes.size());
    }
    if (buffer_.capacity() == 0) buffer_.reserve(kBufferSize);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return HostStatus();
  }

  HostStatus write_through() override {
    if (fd_ < 0) return HostStatus::failure(EBADF);
    return flush() ? HostStatus() : failure_;
  }

  HostStatus take_attributes(const FileIdentity& like) override {
    if (fd_ < 0) return HostStatus::failure(EBADF);
    return fd_take_attributes(fd_, like);
  }

  HostResult<FileIdentity> identity() override {
    if (fd_ < 0) return HostStatus::failure(EBADF);
    return fd_identity(fd_);
  }

  HostStatus sync() override {
    if (fd_ < 0) return HostStatus::failure(EBADF);
    if (!flush()) return failure_;
    const HostStatus synced = sync_fd(fd_);
    if (synced) unsynced_ = false;
    return synced;
  }

  HostStatus close() override {
    if (fd_ < 0) return HostStatus::failure(EBADF);
    const bool flushed = flush();
    const HostStatus synced = kSyncOnClose && flushed && unsynced_ ? sync_fd(fd_) : HostStatus();
    const HostStatus closed = close_fd(fd_);
    fd_ = -1;
    if (!flushed) return failure_;
    if (!synced) return synced;
    return closed;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::uint64_t kWriteBackPiece = std::uint64_t{8} << 20;

  bool flush() {
    if (!failure_.ok()) return false;
    const bool ok = put(buffer_.data(), buffer_.size()).ok();
    buffer_.clear();
    return ok;
  }

  // Writes every byte, however many calls that takes. A large file is set
  // on its way to the disk piece by piece as it is written.
  HostStatus put(const char* data, std::size_t size) {
    while (size > 0 && failure_.ok()) {
      const std::int64_t done = write_some(fd_, data, size);
      if (done <= 0) {
        failure_ = done < 0 ? errno_failure() : io_failure();
        break;
      }
      data += done;
      size -= static_cast<std::size_t>(done);
      bytes_put_ += static_cast<std::uint64_t>(done);
    }
    if (bytes_put_ - bytes_sent_ >= kWriteBackPiece) {
      start_writing_back(fd_, bytes_sent_, bytes_put_ - bytes_sent_);
      bytes_sent_ = bytes_put_;
    }
    return failure_;
  }

  int fd_;
  HostStatus failure_;
  bool unsynced_ = true;  // a new file's entry has never been pushed to the disk
  std::vector<char> buffer_;
  std::uint64_t bytes_put_ = 0;   // bytes written so far
  std::uint64_t bytes_sent_ = 0;  // of them, set on their way to the disk
};

}  // namespace

std::unique_ptr<InputFile> wrap_input(int fd) {
  if (fd < 0) return nullptr;
  return std::make_unique<FdInputFile>(fd);
}

std::unique_ptr<OutputFile> unopened_output() { return std::make_unique<FdOutputFile>(-1); }

CreatedFile created_file(std::unique_ptr<OutputFile> file, int fd, HostStatus status) {
  CreatedFile result;
  if (fd < 0) {
    result.outcome = status.error() == EEXIST ? CreateOutcome::kNameTaken : CreateOutcome::kFailed;
    result.status = status;
    return result;
  }
  static_cast<FdOutputFile&>(*file).adopt(fd);
  result.file = std::move(file);
  result.outcome = CreateOutcome::kCreated;
  return result;
}

HostResult<fs::path> current_directory() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  if (error) return HostStatus::failure(error.value());
  if (here.empty()) return HostStatus::failure(ENOENT);
  return here;
}

HostResult<fs::path> resolve_links(const fs::path& path) {
  std::error_code error;
  fs::path where = path;
  // A chain of links is followed one link at a time, so that a relative
  // target is taken relative to the directory of the link that names it.
  for (int hops = 0; hops < 40; ++hops) {
    const bool is_link = fs::is_symlink(fs::symlink_status(where, error));
    if (error) return HostStatus::failure(error.value());
    if (!is_link) return where;
    fs::path target = fs::read_symlink(where, error);
    if (error) return HostStatus::failure(error.value());
    where = target.is_absolute() ? target : where.parent_path() / target;
  }
  return HostStatus::failure(ELOOP);
}

}  // namespace tolmere::host
