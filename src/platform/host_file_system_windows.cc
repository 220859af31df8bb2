// The Windows host's file system: C runtime streams and descriptors opened by
// wide names, in binary mode, and the Windows calls the C runtime lacks
// (renaming over a file, file identities, locks, directory listings). Every
// call is handed the absolute \\?\ form of its path, which has no length
// limit; the paths the converter keeps and shows stay as the user wrote them.
// Narrow names are read and written in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/wide_names.h"
#include "platform/windows_files.h"

namespace tolmere {
namespace {

// What a Windows call that fills a buffer of wide characters gives: it is
// called with `size` characters of room and returns the length written, or
// the room it needs when that is more, or 0 on failure.
template <typename Call>
std::wstring wide_result(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length);
  }
  return {};
}

// The current directory of a drive: what Windows keeps for it, or its root.
std::wstring drive_directory(wchar_t letter) {
  const wchar_t drive[] = {letter, L':', L'\0'};
  return wide_result(
      [&drive](wchar_t* out, DWORD size) { return GetFullPathNameW(drive, size, out, nullptr); });
}

// The form of `path` every Windows call here is given.
std::wstring host_path(const std::filesystem::path& path) {
  const std::wstring here =
      wide_result([](wchar_t* out, DWORD size) { return GetCurrentDirectoryW(size, out); });
  return extended_length_path(path.native(), here, drive_directory);
}

}  // namespace

namespace host {

std::FILE* open_stream(const std::filesystem::path& path) { return _wfopen(host_path(path).c_str(), L"rb"); }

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

// Windows has no call that flushes a whole file system for a user, so each
// file goes to the disk as it is closed (FlushFileBuffers, through _commit).
const bool kSyncOnClose = true;

}  // namespace host

namespace {

namespace fs = std::filesystem;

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
  return CreateFileW(host_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
  HANDLE search = FindFirstFileW(host_path(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

class WindowsFileSystem final : public host::PortableFileSystem {
 public:
  // The calls std::filesystem would make are made here, with the long form.
  std::unique_ptr<InputFile> open_read(const fs::path& path) override {
    const DWORD attributes = GetFileAttributesW(host_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
    return host::wrap_input(host::open_stream(path));
  }

  bool remove(const fs::path& path) override {
    const std::wstring name = host_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A link to a directory is removed as a directory, the link alone.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(name.c_str()) != 0;
    return DeleteFileW(name.c_str()) != 0;
  }

  bool entry_exists(const fs::path& path) override {
    return GetFileAttributesW(host_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  void create_directory(const fs::path& path) override { CreateDirectoryW(host_path(path).c_str(), nullptr); }

  // The path Windows itself holds for the file, once every link on the way
  // (a symbolic link, a junction, a Unix link under Wine) is followed, and
  // with every name as it is stored on the disk, whatever case or short
  // name `path` was written with.
  std::optional<fs::path> resolve_links(const fs::path& path) override {
    HANDLE handle = open_for_information(path);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::wstring final_path = wide_result([handle](wchar_t* out, DWORD size) {
      return GetFinalPathNameByHandleW(handle, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    CloseHandle(handle);
    if (final_path.empty()) return std::nullopt;
    return fs::path(final_path);
  }

  CreatedFile create_exclusive(const fs::path& path) override {
    return host::created_file(
        _wopen(host_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
  }

  bool can_open_for_writing(const fs::path& path) override {
    int fd = _wopen(host_path(path).c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return false;
    _close(fd);
    return true;
  }

  bool copy_attributes(const fs::path& like, const fs::path& path) override {
    return copy_file_metadata(windows_file_calls(), host_path(like), host_path(path));
  }

  bool rename_over(const fs::path& from, const fs::path& to) override {
    return move_over(windows_file_calls(), host_path(from), host_path(to));
  }

  // Windows has no call to flush a directory's entries.
  bool sync_directory(const fs::path&) override { return true; }

  EntryKind entry_kind(const fs::path& path) override {
    const DWORD attributes = GetFileAttributesW(host_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::kNone
                                                                            : EntryKind::kUnknown;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // The reparse tag tells a link (a symbolic link or a junction) from
      // the other uses of reparse points, such as deduplicated files.
      WIN32_FIND_DATAW found;
      HANDLE search = FindFirstFileW(host_path(path).c_str(), &found);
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
    HANDLE handle = CreateFileW(host_path(lock_path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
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
    result.lock = std::make_unique<HandleLock>(handle);
    result.outcome = LockOutcome::kLocked;
    return result;
  }

  // Every file is flushed as it is closed (host::kSyncOnClose).
  bool sync_file_system(const fs::path&) override { return true; }

  std::optional<std::vector<std::string>> list_directory(const fs::path& dir) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(host_path(join_path(dir, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // Only an empty drive root has not even "." and "..".
      const bool nothing_found = GetLastError() == ERROR_FILE_NOT_FOUND;
      const DWORD attributes = GetFileAttributesW(host_path(dir).c_str());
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

std::filesystem::path path_from_argument(std::string_view argument) {
  return std::filesystem::path(utf16_from_utf8(argument));
}

std::string argument_from_wide(std::wstring_view word) { return utf8_from_utf16(word); }

std::string path_bytes(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // No best fit: a letter the code page lacks shows as the code page's
  // default character, never as a look-alike that names another file.
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

}  // namespace tolmere
