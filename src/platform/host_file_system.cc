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
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

#ifdef _WIN32

// Holds the lock file open: unshared, so that no other open of it succeeds,
// and deleted when the handle closes, by the host if need be.
class HandleLock final : public DirectoryLock {
 public:
  explicit HandleLock(HANDLE handle) : handle_(handle) {}
  ~HandleLock() override { CloseHandle(handle_); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  HANDLE handle_;
};

// Opens `path` for examining only, following links, sharing it with every
// other open. A directory needs FILE_FLAG_BACKUP_SEMANTICS to be opened.
HANDLE open_for_information(const fs::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const fs::path& path) {
  HANDLE handle = open_for_information(path);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return info;
}

// True when the directory listing shows an entry of that name: a file that is
// pending deletion still shows there, though it can no longer be opened.
bool listed(const fs::path& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

#else

// Holds a descriptor of the directory with flock() on it.
class FdLock final : public DirectoryLock {
 public:
  explicit FdLock(int fd) : fd_(fd) {}
  ~FdLock() override { ::close(fd_); }
  FdLock(const FdLock&) = delete;
  FdLock& operator=(const FdLock&) = delete;

 private:
  int fd_;
};

#endif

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

  EntryKind entry_kind(const fs::path& path) override {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::kNone
                                                                             : EntryKind::kUnknown;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // The reparse tag tells a link (a symbolic link or a junction) from
      // the other uses of reparse points, such as deduplicated files.
      WIN32_FIND_DATAW found;
      HANDLE search = FindFirstFileW(path.c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) return EntryKind::kUnknown;
      FindClose(search);
      if (IsReparseTagNameSurrogate(found.dwReserved0)) return EntryKind::kSymlink;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kDirectory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
    return EntryKind::kRegular;
#else
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? EntryKind::kNone : EntryKind::kUnknown;
    }
    if (S_ISREG(info.st_mode)) return EntryKind::kRegular;
    if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
    if (S_ISLNK(info.st_mode)) return EntryKind::kSymlink;
    return EntryKind::kOther;
#endif
  }

  bool same_file(const fs::path& a, const fs::path& b) override {
#ifdef _WIN32
    const std::optional<BY_HANDLE_FILE_INFORMATION> first = file_information(a);
    if (!first) return false;
    const std::optional<BY_HANDLE_FILE_INFORMATION> second = file_information(b);
    return second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
#else
    struct stat first;
    struct stat second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
  }

  LockResult lock_directory(const fs::path& dir) override {
    LockResult result;
#ifdef _WIN32
    const fs::path lock_path = join_path(dir, ".tolmere.lock");
    HANDLE handle = CreateFileW(lock_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // A lock file whose holder has just closed it may linger, pending
      // deletion, and refuse every open with ERROR_ACCESS_DENIED meanwhile.
      const DWORD error = GetLastError();
      const bool held = error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && listed(lock_path));
      result.outcome = held ? LockOutcome::kHeld : LockOutcome::kFailed;
      return result;
    }
    result.lock = std::make_unique<HandleLock>(handle);
#else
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
    result.lock = std::make_unique<FdLock>(fd);
#endif
    result.outcome = LockOutcome::kLocked;
    return result;
  }

  bool sync_file_system(const fs::path& dir) override {
#if defined(_WIN32)
    (void)dir;
    return true;
#elif defined(__linux__)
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
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(join_path(dir, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // Only an empty drive root has not even "." and "..".
      const bool nothing_found = GetLastError() == ERROR_FILE_NOT_FOUND;
      const DWORD attributes = GetFileAttributesW(dir.c_str());
      const bool empty = nothing_found && attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (empty) return names;
      return std::nullopt;
    }
    do {
      const std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") names.push_back(path_bytes(fs::path(found.cFileName)));
    } while (FindNextFileW(search, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    if (!complete) return std::nullopt;
#else
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) return std::nullopt;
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
#endif
    return names;
  }
};

}  // namespace

FileSystem& host_file_system() {
  static HostFileSystem host;
  return host;
}

}  // namespace tolmere
