// The Windows host's file system: C runtime streams and descriptors opened by
// wide names, in binary mode, and the Windows calls the C runtime lacks
// (renaming over a file, file identities, locks, directory listings). Narrow
// names are read and written in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tolmere {

namespace host {

std::FILE* open_stream(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

std::optional<std::uint64_t> stream_size(std::FILE* stream) {
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0) return std::nullopt;
  if (info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t write_some(int fd, const char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _write(fd, data, chunk);
}

bool sync_fd(int fd) { return _commit(fd) == 0; }

bool close_fd(int fd) { return _close(fd) == 0; }

}  // namespace host

namespace {

namespace fs = std::filesystem;

// Holds the lock file open: unshared, so that no other open of it succeeds,
// and deleted when the handle closes, by the host if need be.
class HandleLock final : public DirectoryLock {
 public:
  explicit HandleLock(HANDLE handle) : handle_(handle) {}
  ~HandleLock() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

  // Takes over `handle` in a lock made with INVALID_HANDLE_VALUE.
  void adopt(HANDLE handle) { handle_ = handle; }

 private:
  HANDLE handle_;
};

// Opens `path` for examining only, following links, sharing it with every
// other open. A directory needs FILE_FLAG_BACKUP_SEMANTICS to be opened.
HANDLE open_for_information(const fs::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

class WindowsFileSystem final : public host::PortableFileSystem {
 public:
  CreatedFile create_exclusive(const fs::path& path) override {
    return host::created_file(path, [](const fs::path& p) {
      return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    });
  }

  bool can_open_for_writing(const fs::path& path) override {
    int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return false;
    _close(fd);
    return true;
  }

  // The new file takes the directory's default permissions.
  bool copy_attributes(const fs::path&, const fs::path&) override { return true; }

  bool rename_over(const fs::path& from, const fs::path& to) override {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  // Windows has no call to flush a directory's entries.
  bool sync_directory(const fs::path&) override { return true; }

  EntryKind entry_kind(const fs::path& path) override {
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
  }

  bool same_file(const fs::path& a, const fs::path& b) override {
    const std::optional<BY_HANDLE_FILE_INFORMATION> first = file_information(a);
    if (!first) return false;
    const std::optional<BY_HANDLE_FILE_INFORMATION> second = file_information(b);
    return second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
  }

  LockResult lock_directory(const fs::path& dir) override {
    LockResult result;
    const fs::path lock_path = join_path(dir, ".tolmere.lock");
    // Made before the lock file, so that a failed allocation never leaves it
    // open and in place.
    auto lock = std::make_unique<HandleLock>(INVALID_HANDLE_VALUE);
    HANDLE handle = CreateFileW(lock_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // A lock file whose holder has just closed it may linger, pending
      // deletion, and refuse every open with ERROR_ACCESS_DENIED meanwhile.
      const DWORD error = GetLastError();
      const bool held =
          error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && listed(lock_path));
      result.outcome = held ? LockOutcome::kHeld : LockOutcome::kFailed;
      return result;
    }
    lock->adopt(handle);
    result.lock = std::move(lock);
    result.outcome = LockOutcome::kLocked;
    return result;
  }

  // Files are flushed one by one with OutputFile::sync.
  bool sync_file_system(const fs::path&) override { return true; }

  std::optional<std::vector<std::string>> list_directory(const fs::path& dir) override {
    std::vector<std::string> names;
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
    return names;
  }
};

}  // namespace

FileSystem& host_file_system() {
  static WindowsFileSystem host;
  return host;
}

// std::filesystem's own narrow conversions on Windows are not the host's: it
// reads narrow text as Latin-1 and writes it as UTF-8. The ANSI calls do it
// in the ANSI code page, and so does this. Bytes with no character there
// become the code page's default character, as they would for those calls.
std::filesystem::path path_from_bytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
  return std::filesystem::path(std::move(wide));
}

std::string path_bytes(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace tolmere
