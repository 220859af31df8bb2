// The POSIX host's file system: C stdio streams for reading, file descriptors
// for writing, and the POSIX calls that stdio lacks (exclusive create,
// flushing to disk, file modes, locks). Paths are the host's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tolmere {

namespace host {

std::FILE* open_stream(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

std::optional<std::uint64_t> stream_size(std::FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return std::nullopt;
  if (info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t write_some(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    return done;
  }
}

bool sync_fd(int fd) { return fsync(fd) == 0; }

bool close_fd(int fd) { return ::close(fd) == 0; }

}  // namespace host

namespace {

namespace fs = std::filesystem;

// Holds a descriptor of the directory with flock() on it.
class FdLock final : public DirectoryLock {
 public:
  explicit FdLock(int fd) : fd_(fd) {}
  ~FdLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Takes over `fd` in a lock made with -1.
  void adopt(int fd) { fd_ = fd; }
  FdLock(const FdLock&) = delete;
  FdLock& operator=(const FdLock&) = delete;

 private:
  int fd_;
};

class PosixFileSystem final : public host::PortableFileSystem {
 public:
  CreatedFile create_exclusive(const fs::path& path) override {
    return host::created_file(path, [](const fs::path& p) {
      return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    });
  }

  bool can_open_for_writing(const fs::path& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  bool copy_attributes(const fs::path& like, const fs::path& path) override {
    struct stat info;
    if (::stat(like.c_str(), &info) != 0) return false;
    if (::chmod(path.c_str(), info.st_mode & 07777) != 0) return false;
    // Keeping the owner needs privileges a user rarely has; the group often
    // works. Neither is worth failing the rewrite for.
    if (::chown(path.c_str(), info.st_uid, info.st_gid) != 0) {
      [[maybe_unused]] int ignored = ::chown(path.c_str(), static_cast<uid_t>(-1), info.st_gid);
    }
    return true;
  }

  bool rename_over(const fs::path& from, const fs::path& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0;
  }

  bool sync_directory(const fs::path& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
  }

  EntryKind entry_kind(const fs::path& path) override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? EntryKind::kNone : EntryKind::kUnknown;
    }
    if (S_ISREG(info.st_mode)) return EntryKind::kRegular;
    if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
    if (S_ISLNK(info.st_mode)) return EntryKind::kSymlink;
    return EntryKind::kOther;
  }

  bool same_file(const fs::path& a, const fs::path& b) override {
    struct stat first;
    struct stat second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  LockResult lock_directory(const fs::path& dir) override {
    LockResult result;
    // Made before the lock is taken, so that a failed allocation never
    // leaves it held.
    auto lock = std::make_unique<FdLock>(-1);
    // flock() locks belong to the open file description, so two open()s in
    // one process exclude each other as two processes do.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return result;
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      result.outcome = errno == EWOULDBLOCK ? LockOutcome::kHeld : LockOutcome::kFailed;
      ::close(fd);
      return result;
    }
    lock->adopt(fd);
    result.lock = std::move(lock);
    result.outcome = LockOutcome::kLocked;
    return result;
  }

  bool sync_file_system(const fs::path& dir) override {
#ifdef __linux__
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
#else
    (void)dir;
    ::sync();
    return true;
#endif
  }

  std::optional<std::vector<std::string>> list_directory(const fs::path& dir) override {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) return std::nullopt;
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) break;
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const bool complete = errno == 0;
    ::closedir(stream);
    if (!complete) return std::nullopt;
    return names;
  }
};

}  // namespace

FileSystem& host_file_system() {
  static PosixFileSystem host;
  return host;
}

std::filesystem::path path_from_bytes(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

}  // namespace tolmere
