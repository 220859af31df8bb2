// The host's file system: C stdio streams for the data, and the few POSIX or
// Windows calls that stdio lacks (exclusive create, flushing to disk, file
// modes, renaming over a file).
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tolmere {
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

  std::optional<std::uint64_t> size() override {
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(_fileno(stream_), &info) != 0) return std::nullopt;
#else
    struct stat info;
    if (fstat(fileno(stream_), &info) != 0) return std::nullopt;
#endif
    if (info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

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
#ifdef _WIN32
    return _commit(fd_) == 0;
#else
    return fsync(fd_) == 0;
#endif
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

  static bool close_fd(int fd) {
#ifdef _WIN32
    return _close(fd) == 0;
#else
    return ::close(fd) == 0;
#endif
  }

  bool flush() {
    if (failed_) return false;
    bool ok = put(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

  // Hands every byte to the host, however many calls that takes.
  bool put(const char* data, std::size_t size) {
    while (size > 0 && !failed_) {
#ifdef _WIN32
      const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
      const int done = _write(fd_, data, chunk);
#else
      const ssize_t done = ::write(fd_, data, size);
      if (done < 0 && errno == EINTR) continue;
#endif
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

std::unique_ptr<OutputFile> wrap_output(int fd) {
  if (fd < 0) return nullptr;
  return std::make_unique<FdOutputFile>(fd);
}

class HostFileSystem final : public FileSystem {
 public:
  std::unique_ptr<InputFile> open_read(const fs::path& path) override {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(path, error))) return nullptr;
#ifdef _WIN32
    std::FILE* stream = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* stream = std::fopen(path.c_str(), "rb");
#endif
    if (stream == nullptr) return nullptr;
    return std::make_unique<StdioInputFile>(stream);
  }

  std::unique_ptr<OutputFile> create_or_truncate(const fs::path& path) override {
#ifdef _WIN32
    return wrap_output(_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                              _S_IREAD | _S_IWRITE));
#else
    return wrap_output(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
#endif
  }

  CreatedFile create_exclusive(const fs::path& path) override {
    CreatedFile result;
#ifdef _WIN32
    int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
    if (fd < 0) {
      result.outcome = errno == EEXIST ? CreateOutcome::kNameTaken : CreateOutcome::kFailed;
      return result;
    }
    result.file = wrap_output(fd);
    result.outcome = CreateOutcome::kCreated;
    return result;
  }

  bool can_open_for_writing(const fs::path& path) override {
#ifdef _WIN32
    int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return false;
    _close(fd);
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
#endif
    return true;
  }

  bool copy_attributes(const fs::path& like, const fs::path& path) override {
#ifdef _WIN32
    (void)like;
    (void)path;
    return true;
#else
    struct stat info;
    if (::stat(like.c_str(), &info) != 0) return false;
    if (::chmod(path.c_str(), info.st_mode & 07777) != 0) return false;
    // Keeping the owner needs privileges a user rarely has; the group often
    // works. Neither is worth failing the rewrite for.
    if (::chown(path.c_str(), info.st_uid, info.st_gid) != 0) {
      [[maybe_unused]] int ignored = ::chown(path.c_str(), static_cast<uid_t>(-1), info.st_gid);
    }
    return true;
#endif
  }

  bool rename_over(const fs::path& from, const fs::path& to) override {
#ifdef _WIN32
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
  }

  bool sync_directory(const fs::path& dir) override {
#ifdef _WIN32
    (void)dir;
    return true;
#else
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
  }

  bool remove(const fs::path& path) override {
    std::error_code error;
    return fs::remove(path, error);
  }

  bool entry_exists(const fs::path& path) override {
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (error) return false;
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
  }

  void create_directory(const fs::path& path) override {
    std::error_code error;
    fs::create_directory(path, error);
  }

  std::optional<fs::path> current_directory() override {
    std::error_code error;
    fs::path here = fs::current_path(error);
    if (error || here.empty()) return std::nullopt;
    return here;
  }

  std::optional<fs::path> resolve_links(const fs::path& path) override {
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
};

}  // namespace

FileSystem& host_file_system() {
  static HostFileSystem host;
  return host;
}

}  // namespace tolmere
