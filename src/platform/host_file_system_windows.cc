// The Windows host's file system: C runtime descriptors opened by wide names,
// in binary mode, and the Windows calls the C runtime lacks (renaming over a
// file, hard links, file identities, security checks, locks, directory
// listings). Windows has
// no calls relative to an open directory, so a Directory here is its path
// and every entry is named by the directory's path and its own name. Narrow
// names are read and written in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tolmere {

namespace {

std::int64_t file_time(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.modified = file_time(info.ftLastWriteTime);
  identity.links = info.nNumberOfLinks;
  return identity;
}

HostStatus last_error() { return HostStatus::failure(static_cast<int>(GetLastError())); }

HostResult<FileIdentity> handle_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return last_error();
  return identity_of(info);
}

}  // namespace

namespace host {

HostStatus errno_failure() { return HostStatus::failure(errno); }

std::int64_t read_some(int fd, char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _read(fd, data, chunk);
}

std::int64_t write_some(int fd, const char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _write(fd, data, chunk);
}

HostStatus sync_fd(int fd) { return _commit(fd) == 0 ? HostStatus() : errno_failure(); }

HostStatus close_fd(int fd) { return _close(fd) == 0 ? HostStatus() : errno_failure(); }

HostResult<FileIdentity> fd_identity(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return errno_failure();
  return handle_identity(handle);
}

// The new file takes the directory's default permissions.
HostStatus fd_take_attributes(int, const FileIdentity&) { return HostStatus(); }

}  // namespace host

Directory::~Directory() = default;

namespace {

namespace fs = std::filesystem;

// Holds the lock file open: unshared, so that no other open of it succeeds,
// and deleted when the handle closes, by the host if need be.
class HandleLock final : public BoardLock {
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

// Opens `path` itself for examining only, a link not followed, sharing it
// with every other open. A directory needs FILE_FLAG_BACKUP_SEMANTICS to be
// opened.
HANDLE open_entry(const fs::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

bool absent_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The kind of the entry at `path`, itself.
EntryKind kind_of(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return absent_error(GetLastError()) ? EntryKind::kNone : EntryKind::kUnknown;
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

bool names_directory(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The security descriptor of the entry at `path` itself (a link not
// followed): owner, group and access list. Empty when the host cannot tell.
std::vector<char> security_of(const fs::path& path) {
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), kParts, nullptr, 0, &needed);
  std::vector<char> descriptor(needed);
  if (needed == 0 || GetFileSecurityW(path.c_str(), kParts, descriptor.data(), needed, &needed) == 0) {
    descriptor.clear();
  }
  return descriptor;
}

// The running user's token, as AccessCheck takes it.
HANDLE impersonation_token() {
  HANDLE process = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process) == 0) return nullptr;
  HANDLE token = nullptr;
  if (DuplicateToken(process, SecurityImpersonation, &token) == 0) token = nullptr;
  CloseHandle(process);
  return token;
}

// False only when the host says the running user may not have `desired`
// on the entry at `path`; where it cannot say, the call that needs the
// access finds out.
bool access_allowed(const fs::path& path, DWORD desired) {
  std::vector<char> descriptor = security_of(path);
  HANDLE token = impersonation_token();
  if (descriptor.empty() || token == nullptr) {
    if (token != nullptr) CloseHandle(token);
    return true;
  }
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges;
  DWORD privileges_size = sizeof(privileges);
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const bool checked = AccessCheck(descriptor.data(), token, desired, &mapping, &privileges, &privileges_size,
                                   &granted, &allowed) != 0;
  CloseHandle(token);
  return !checked || allowed != FALSE;
}

// True when the link at `path` was made by the running user, the
// administrators or the system: no one else can plant those. False when
// the host cannot tell.
bool link_of_trusted_owner(const fs::path& path) {
  std::vector<char> descriptor = security_of(path);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (descriptor.empty() || GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) == 0 ||
      owner == nullptr) {
    return false;
  }
  for (WELL_KNOWN_SID_TYPE kind : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(known);
    if (CreateWellKnownSid(kind, nullptr, known, &size) != 0 && EqualSid(owner, known) != 0) return true;
  }
  HANDLE process = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process) == 0) return false;
  DWORD size = 0;
  GetTokenInformation(process, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  const bool known = size != 0 && GetTokenInformation(process, TokenUser, user.data(), size, &size) != 0;
  CloseHandle(process);
  return known && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
}

bool takes_no_new_file(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_DISK_FULL;
}

LockResult lock_outcome(LockOutcome outcome, HostStatus status) {
  LockResult result;
  result.outcome = outcome;
  result.status = status;
  return result;
}

class WindowsFileSystem final : public FileSystem {
 public:
  Opened<Directory> open_directory(const fs::path& path) override {
    Opened<Directory> result;
    if (!names_directory(path)) {
      result.status = last_error();
      if (result.status.ok()) result.status = HostStatus::failure(ERROR_DIRECTORY);
      return result;
    }
    result.handle = std::make_unique<Directory>(path, Directory::kNoHandle);
    return result;
  }

  OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) override {
    OpenedSubdirectory result;
    const fs::path path = parent.entry(name);
    switch (kind_of(path)) {
      case EntryKind::kNone:
        result.outcome = SubdirectoryOutcome::kAbsent;
        result.status = HostStatus::failure(ERROR_FILE_NOT_FOUND);
        return result;
      case EntryKind::kDirectory:
        break;
      case EntryKind::kSymlink:
        if (rule != LinkRule::kTrusted || !link_of_trusted_owner(path)) {
          result.outcome = SubdirectoryOutcome::kUntrustedLink;
          return result;
        }
        if (!names_directory(path)) {
          result.outcome = SubdirectoryOutcome::kNotDirectory;
          return result;
        }
        break;
      case EntryKind::kUnknown:
        result.outcome = SubdirectoryOutcome::kFailed;
        result.status = last_error();
        return result;
      case EntryKind::kRegular:
      case EntryKind::kOther:
        result.outcome = SubdirectoryOutcome::kNotDirectory;
        return result;
    }
    result.outcome = SubdirectoryOutcome::kOpened;
    result.directory = std::make_unique<Directory>(path, Directory::kNoHandle);
    return result;
  }

  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t) override {
    Opened<Directory> result;
    const fs::path path = parent.entry(name);
    if (CreateDirectoryW(path.c_str(), nullptr) == 0) {
      result.status = last_error();
      return result;
    }
    result.handle = std::make_unique<Directory>(path, Directory::kNoHandle);
    return result;
  }

  Opened<InputFile> open_read(Directory& dir, std::string_view name) override {
    Opened<InputFile> result;
    const fs::path path = dir.entry(name);
    if (kind_of(path) != EntryKind::kRegular) {
      result.status = HostStatus::failure(ERROR_FILE_NOT_FOUND);
      return result;
    }
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
      result.status = host::errno_failure();
      return result;
    }
    result.handle = host::wrap_input(fd);
    return result;
  }

  CreatedFile create_exclusive(Directory& dir, std::string_view name) override {
    const fs::path path = dir.entry(name);
    std::unique_ptr<OutputFile> file = host::unopened_output();
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return host::created_file(std::move(file), fd, fd < 0 ? host::errno_failure() : HostStatus());
  }

  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override {
    return MoveFileExW(from_dir.entry(from).c_str(), to_dir.entry(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
               ? HostStatus()
               : last_error();
  }

  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override {
    return CreateHardLinkW(to_dir.entry(to).c_str(), from_dir.entry(from).c_str(), nullptr) != 0
               ? HostStatus()
               : last_error();
  }

  HostStatus remove(Directory& dir, std::string_view name) override {
    return DeleteFileW(dir.entry(name).c_str()) != 0 ? HostStatus() : last_error();
  }

  EntryInfo entry_info(Directory& dir, std::string_view name) override {
    EntryInfo info;
    const fs::path path = dir.entry(name);
    info.kind = kind_of(path);
    if (info.kind == EntryKind::kNone || info.kind == EntryKind::kUnknown) {
      info.status = last_error();
      return info;
    }
    HANDLE handle = open_entry(path);
    if (handle == INVALID_HANDLE_VALUE) {
      info.status = last_error();
      return info;
    }
    HostResult<FileIdentity> identity = handle_identity(handle);
    CloseHandle(handle);
    if (identity) {
      info.identity = *identity;
    } else {
      info.status = identity.status();
    }
    return info;
  }

  // The file's read-only attribute and an access check of writing and
  // deleting it; for the directory an access check of adding a file, since
  // Windows honours no read-only attribute on a directory (Explorer sets it
  // on customised folders). Nothing is opened.
  bool can_replace(Directory& dir, std::string_view name) override {
    const fs::path path = dir.entry(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    return access_allowed(path, FILE_GENERIC_WRITE | DELETE) && access_allowed(dir.path(), FILE_ADD_FILE);
  }

  // Windows has no call to flush a directory's entries.
  HostStatus sync_directory(Directory&) override { return HostStatus(); }

  // Files are flushed one by one with OutputFile::sync.
  HostStatus sync_file_system(Directory&) override { return HostStatus(); }

  HostResult<std::vector<std::string>> list_directory(Directory& dir) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(dir.entry("*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // Only an empty drive root has not even "." and "..".
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND && names_directory(dir.path())) return names;
      return HostStatus::failure(static_cast<int>(error));
    }
    do {
      const std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") names.push_back(path_bytes(fs::path(found.cFileName)));
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return HostStatus::failure(static_cast<int>(error));
    return names;
  }

  LockResult lock_board(Directory& dir, LockMode mode) override {
    const fs::path lock_path = dir.entry(kLockFileName);
    if (mode == LockMode::kProbe) {
      HANDLE handle =
          CreateFileW(lock_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return lock_outcome(LockOutcome::kLocked, HostStatus());
      }
      const DWORD error = GetLastError();
      if (absent_error(error)) return lock_outcome(LockOutcome::kLocked, HostStatus());
      const bool held =
          error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && listed(lock_path));
      return lock_outcome(held ? LockOutcome::kHeld : LockOutcome::kFailed,
                          HostStatus::failure(static_cast<int>(error)));
    }
    // Made before the lock file, so that a failed allocation never leaves it
    // open and in place.
    auto lock = std::make_unique<HandleLock>(INVALID_HANDLE_VALUE);
    HANDLE handle = CreateFileW(lock_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // A lock file whose holder has just closed it may linger, pending
      // deletion, and refuse every open with ERROR_ACCESS_DENIED meanwhile.
      const DWORD error = GetLastError();
      const HostStatus status = HostStatus::failure(static_cast<int>(error));
      if (error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && listed(lock_path))) {
        return lock_outcome(LockOutcome::kHeld, status);
      }
      return lock_outcome(takes_no_new_file(error) ? LockOutcome::kUnavailable : LockOutcome::kFailed,
                          status);
    }
    LockResult result;
    lock->adopt(handle);
    result.lock = std::move(lock);
    result.outcome = LockOutcome::kLocked;
    return result;
  }

  HostResult<fs::path> current_directory() override { return host::current_directory(); }

  HostResult<fs::path> resolve_links(const fs::path& path) override { return host::resolve_links(path); }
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
