// The Windows host's file system: files opened with CreateFileW and used
// through C runtime descriptors, in binary mode, and the Windows calls the C
// runtime lacks (renaming over a file, hard links, file identities, security
// checks, locks, directory listings). Windows has no calls relative to an
// open directory, so a Directory here is its path and every entry is named by
// the directory's path and its own name. Every call is handed the absolute
// \\?\ form of its path, which has no length limit; the paths the converter
// keeps and shows stay as the user wrote them. The seam's entry names are
// UTF-8, which keeps every name Windows allows; messages show paths in the
// ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/host_reason.h"
#include "platform/waiting_file_system.h"
#include "platform/wide_names.h"
#include "platform/windows_files.h"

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

HostResult<FileIdentity> handle_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return last_error();
  return identity_of(info);
}

}  // namespace

namespace host {

// The C runtime's calls on descriptors (reading, writing, flushing,
// closing) fail with an errno, and with the system's own code in _doserrno
// where the system refused. The seam carries GetLastError codes on this
// host, so a failure there is told by the system's code, or by the code
// that means the same as the errno.
HostStatus errno_failure() {
  const unsigned long system_code = _doserrno;
  if (system_code != 0) return HostStatus::failure(static_cast<int>(system_code));
  switch (errno) {
    case ENOSPC:
      return HostStatus::failure(ERROR_DISK_FULL);
    case EACCES:
      return HostStatus::failure(ERROR_ACCESS_DENIED);
    case EMFILE:
      return HostStatus::failure(ERROR_TOO_MANY_OPEN_FILES);
    case EBADF:
      return HostStatus::failure(ERROR_INVALID_HANDLE);
    default:
      return io_failure();
  }
}

HostStatus io_failure() { return HostStatus::failure(ERROR_GEN_FAILURE); }

std::int64_t read_some(int fd, char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _read(fd, data, chunk);
}

std::int64_t write_some(int fd, const char* data, std::size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _write(fd, data, chunk);
}

HostStatus sync_fd(int fd) { return _commit(fd) == 0 ? HostStatus() : errno_failure(); }

// Every file is pushed to the disk as it is closed: nothing to start early.
void start_writing_back(int, std::uint64_t, std::uint64_t) {}

// Windows has no call that flushes a whole file system for a user, so each
// file goes to the disk as it is closed (FlushFileBuffers, through _commit).
const bool kSyncOnClose = true;

HostStatus close_fd(int fd) { return _close(fd) == 0 ? HostStatus() : errno_failure(); }

HostResult<FileIdentity> fd_identity(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return errno_failure();
  return handle_identity(handle);
}

// The new file takes the directory's inherited permissions; what it keeps of
// the file it replaces is copied onto it by rename_over, right before the
// rename.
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
  return CreateFileW(host_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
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

// The reparse tag tells a link (a symbolic link or a junction) from the
// other uses of reparse points, such as deduplicated files.
bool is_link_tag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

bool absent_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The kind of the entry at `path`, itself.
EntryKind kind_of(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(host_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (absent_error(error)) return EntryKind::kNone;
    return error == ERROR_FILENAME_EXCED_RANGE ? EntryKind::kTooLong : EntryKind::kUnknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const std::optional<DWORD> tag = windows_file_calls().reparse_tag(host_path(path));
    if (!tag) return EntryKind::kUnknown;
    if (is_link_tag(*tag)) return EntryKind::kSymlink;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return EntryKind::kRegular;
}

bool names_directory(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(host_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The security descriptor of the entry at `path` itself (a link not
// followed): owner, group and access list. Empty when the host cannot tell.
std::vector<char> security_of(const fs::path& path) {
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const std::wstring name = host_path(path);
  DWORD needed = 0;
  GetFileSecurityW(name.c_str(), kParts, nullptr, 0, &needed);
  std::vector<char> descriptor(needed);
  if (needed == 0 || GetFileSecurityW(name.c_str(), kParts, descriptor.data(), needed, &needed) == 0) {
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

// The running user's own security identifier, or nothing when the host
// cannot tell.
std::vector<char> running_user_sid() {
  HANDLE process = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process) == 0) return {};
  DWORD size = 0;
  GetTokenInformation(process, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  const bool known = size != 0 && GetTokenInformation(process, TokenUser, user.data(), size, &size) != 0;
  CloseHandle(process);
  if (!known) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::vector<char> copy(GetLengthSid(sid));
  if (CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid) == 0) return {};
  return copy;
}

// The account `sid` as "DOMAIN\name", or its string form where no account
// name is known, in the ANSI code page as messages show paths.
std::string account_name(PSID sid) {
  DWORD name_size = 0;
  DWORD domain_size = 0;
  SID_NAME_USE use;
  LookupAccountSidW(nullptr, sid, nullptr, &name_size, nullptr, &domain_size, &use);
  if (name_size != 0) {
    std::wstring name(name_size, L'\0');
    std::wstring domain(domain_size, L'\0');
    if (LookupAccountSidW(nullptr, sid, name.data(), &name_size, domain.data(), &domain_size, &use) != 0) {
      name.resize(name_size);
      domain.resize(domain_size);
      return path_bytes(fs::path(domain.empty() ? name : domain + L"\\" + name));
    }
  }
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid, &text) == 0) return "?";
  std::string shown = path_bytes(fs::path(text));
  LocalFree(text);
  return shown;
}

// True when the link at `path` was made by the running user, the
// administrators or the system: no one else can plant those. False when
// the host cannot tell.
bool link_of_trusted_owner(WindowsFileCalls& calls, const fs::path& path) {
  std::optional<std::vector<BYTE>> descriptor = calls.security(host_path(path), OWNER_SECURITY_INFORMATION);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!descriptor || descriptor->empty() ||
      GetSecurityDescriptorOwner(descriptor->data(), &owner, &defaulted) == 0 || owner == nullptr) {
    return false;
  }
  for (WELL_KNOWN_SID_TYPE kind : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(known);
    if (CreateWellKnownSid(kind, nullptr, known, &size) != 0 && EqualSid(owner, known) != 0) return true;
  }
  std::vector<char> user = running_user_sid();
  return !user.empty() && EqualSid(owner, user.data()) != 0;
}

// A C runtime descriptor that owns `handle` (closed with it), in binary
// mode; -1 on failure, with `handle` closed.
int descriptor_of(HANDLE handle, int mode) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), mode | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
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
  explicit WindowsFileSystem(WindowsFileCalls& calls) : calls_(calls) {}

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
        if (rule != LinkRule::kTrusted || !link_of_trusted_owner(calls_, path)) {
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
      case EntryKind::kTooLong:
        result.outcome = SubdirectoryOutcome::kFailed;
        result.status = HostStatus::failure(ERROR_FILENAME_EXCED_RANGE);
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
    if (CreateDirectoryW(host_path(path).c_str(), nullptr) == 0) {
      result.status = last_error();
      return result;
    }
    result.handle = std::make_unique<Directory>(path, Directory::kNoHandle);
    return result;
  }

  // Made hidden, as Explorer then shows it only to those who ask; its
  // access list is inherited like any other folder's.
  Opened<Directory> make_own_directory(Directory& parent, std::string_view name) override {
    Opened<Directory> result = make_directory(parent, name, 0700);
    if (!result) return result;
    const std::wstring path = host_path(result->path());
    const std::optional<DWORD> attributes = calls_.attributes(path);
    if (!attributes || !calls_.set_attributes(path, *attributes | FILE_ATTRIBUTE_HIDDEN)) {
      result.status = last_error();
      if (result.status.ok()) result.status = HostStatus::failure(ERROR_GEN_FAILURE);
      RemoveDirectoryW(path.c_str());
      result.handle.reset();
    }
    return result;
  }

  // The owner of the entry's security descriptor: the running user, the
  // Administrators group, or anyone else. Whether others may write is not
  // asked: folders under a drive root let every authenticated user write.
  EntryOwner owner_of(Directory& dir, std::string_view name, const FileIdentity&) override {
    EntryOwner owner;
    const std::optional<std::vector<BYTE>> descriptor =
        calls_.security(host_path(dir.entry(name)), OWNER_SECURITY_INFORMATION);
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    if (!descriptor || descriptor->empty() ||
        GetSecurityDescriptorOwner(const_cast<BYTE*>(descriptor->data()), &sid, &defaulted) == 0 ||
        sid == nullptr || IsValidSid(sid) == 0) {
      owner.name.push_back('?');  // no owner to name
      return owner;
    }
    owner.name = account_name(sid);
    std::vector<char> user = running_user_sid();
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    if (!user.empty() && EqualSid(sid, user.data()) != 0) {
      owner.standing = OwnerStanding::kRunningUser;
    } else if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) != 0 &&
               EqualSid(sid, administrators) != 0) {
      owner.standing = OwnerStanding::kSuperuser;
    } else {
      owner.standing = OwnerStanding::kOther;
    }
    return owner;
  }

  // The volume serial number and file index of the directory itself.
  HostResult<DirectoryKey> directory_key(Directory& dir) override {
    HANDLE handle =
        CreateFileW(host_path(dir.path()).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    const HostResult<FileIdentity> identity = handle_identity(handle);
    CloseHandle(handle);
    if (!identity) return identity.status();
    return DirectoryKey{identity->device, identity->inode};
  }

  // Windows keeps no permission bits.
  HostStatus set_directory_mode(Directory&, std::uint32_t) override { return HostStatus(); }

  Opened<InputFile> open_read(Directory& dir, std::string_view name) override {
    Opened<InputFile> result;
    const fs::path path = dir.entry(name);
    // Anything but a file is refused by its kind; a query that failed
    // otherwise leaves the reason to the open itself.
    switch (kind_of(path)) {
      case EntryKind::kRegular:
      case EntryKind::kUnknown:
        break;
      case EntryKind::kNone:
        result.status = HostStatus::failure(ERROR_FILE_NOT_FOUND);
        return result;
      case EntryKind::kTooLong:
        result.status = HostStatus::failure(ERROR_FILENAME_EXCED_RANGE);
        return result;
      case EntryKind::kDirectory:
        result.status = is_directory_failure();
        return result;
      case EntryKind::kSymlink:
      case EntryKind::kOther:
        result.status = not_regular_failure();
        return result;
    }
    // Shared as the C runtime shares a file it opens for reading.
    HANDLE handle = CreateFileW(host_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      result.status = last_error();
      return result;
    }
    const int fd = descriptor_of(handle, _O_RDONLY);
    if (fd < 0) {
      result.status = host::errno_failure();
      return result;
    }
    result.handle = host::wrap_input(fd);
    return result;
  }

  CreatedFile create_exclusive(Directory& dir, std::string_view name) override {
    // The path and the output file are made before the file, so that no
    // allocation comes between creating it and handing it over.
    const std::wstring path = host_path(dir.entry(name));
    std::unique_ptr<OutputFile> file = host::unopened_output();
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CreatedFile result;
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      result.outcome = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateOutcome::kNameTaken
                                                                                   : CreateOutcome::kFailed;
      result.status = HostStatus::failure(static_cast<int>(error));
      return result;
    }
    const int fd = descriptor_of(handle, _O_WRONLY);
    if (fd < 0) {
      const HostStatus status = host::errno_failure();
      DeleteFileW(path.c_str());
      return host::created_file(std::move(file), fd, status);
    }
    return host::created_file(std::move(file), fd, HostStatus());
  }

  // A replaced file keeps its attributes, security descriptor and creation
  // time: they are copied onto the new file before it takes the name. A
  // read-only target is replaced as a POSIX rename replaces it (see
  // move_over).
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override {
    WindowsFileCalls& calls = calls_;
    const std::wstring source = host_path(from_dir.entry(from));
    const std::wstring target = host_path(to_dir.entry(to));
    const std::optional<DWORD> old = calls.attributes(target);
    if (old && (*old & FILE_ATTRIBUTE_DIRECTORY) == 0 && !copy_file_metadata(calls, target, source)) {
      return last_error();
    }
    return move_over(calls, source, target);
  }

  // ERROR_ACCESS_DENIED is what replacing a held file gives, and what an
  // access list that refuses the user gives: an open for deleting tells them
  // apart, since only a holder makes it fail with a sharing violation.
  HostStatus refusal_after_wait(Directory& dir, std::string_view name, const HostStatus& failure) override {
    if (failure.error() != ERROR_ACCESS_DENIED) return failure;
    const DWORD opened = calls_.open_for_delete(host_path(dir.entry(name)));
    return opened == ERROR_SHARING_VIOLATION ? HostStatus::failure(ERROR_SHARING_VIOLATION) : failure;
  }

  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override {
    return CreateHardLinkW(host_path(to_dir.entry(to)).c_str(), host_path(from_dir.entry(from)).c_str(),
                           nullptr) != 0
               ? HostStatus()
               : last_error();
  }

  HostStatus remove(Directory& dir, std::string_view name) override {
    return DeleteFileW(host_path(dir.entry(name)).c_str()) != 0 ? HostStatus() : last_error();
  }

  EntryInfo entry_info(Directory& dir, std::string_view name) override {
    EntryInfo info;
    const fs::path path = dir.entry(name);
    info.kind = kind_of(path);
    if (info.kind == EntryKind::kTooLong) {
      info.status = HostStatus::failure(ERROR_FILENAME_EXCED_RANGE);
      return info;
    }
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
  // The directory is also opened for adding a file, which creates nothing:
  // a write-protected medium or a share that takes no new file refuses that
  // open where the access check of its security descriptor says nothing.
  HostStatus can_add_file(Directory& dir) override {
    const std::wstring path = host_path(dir.path());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return HostStatus::failure(ERROR_DIRECTORY);
    if (!access_allowed(dir.path(), FILE_ADD_FILE)) return HostStatus::failure(ERROR_ACCESS_DENIED);
    HANDLE probe =
        CreateFileW(path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return last_error();
    CloseHandle(probe);
    return HostStatus();
  }

  // The volume's cluster is the unit of room; NTFS keeps no count of files.
  HostResult<FreeRoom> free_room(Directory& dir) override {
    const std::wstring path = host_path(dir.path());
    ULARGE_INTEGER available;
    if (GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr) == 0) return last_error();
    FreeRoom room;
    room.free_bytes = available.QuadPart;
    // An NTFS index entry: 16 bytes, the 66 of the name's attribute and two
    // per letter, in nodes that a split leaves half full.
    room.entry_bytes = 2 * (16 + 66 + 2 * 32);
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())) != 0) {
      volume.resize(wcslen(volume.c_str()));
      DWORD sectors = 0;
      DWORD bytes = 0;
      DWORD free_clusters = 0;
      DWORD clusters = 0;
      if (GetDiskFreeSpaceW(volume.c_str(), &sectors, &bytes, &free_clusters, &clusters) != 0) {
        room.block_size = static_cast<std::uint64_t>(sectors) * bytes;
      }
    }
    // The volume as the identities of its files name it, and whether it
    // keeps hard links, asked of the directory itself (the volume's own
    // information would read the device).
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    room.hard_links = false;
    if (handle != INVALID_HANDLE_VALUE) {
      const HostResult<FileIdentity> identity = handle_identity(handle);
      if (identity) room.device = identity->device;
      // Where the volume does not tell, the old board files count as copies.
      DWORD flags = 0;
      room.hard_links =
          GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
          (flags & FILE_SUPPORTS_HARD_LINKS) != 0;
      CloseHandle(handle);
    }
    return room;
  }

  bool can_replace(Directory& dir, std::string_view name) override {
    const fs::path path = dir.entry(name);
    const DWORD attributes = GetFileAttributesW(host_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    return access_allowed(path, FILE_GENERIC_WRITE | DELETE) && access_allowed(dir.path(), FILE_ADD_FILE);
  }

  // Windows has no call to flush a directory's entries.
  HostStatus sync_directory(Directory&) override { return HostStatus(); }

  // Every file is flushed as it is closed (host::kSyncOnClose).
  HostStatus sync_file_system(Directory&) override { return HostStatus(); }

  HostResult<std::vector<std::string>> list_directory(Directory& dir) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(host_path(dir.entry("*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      // Only an empty drive root has not even "." and "..".
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND && names_directory(dir.path())) return names;
      return HostStatus::failure(static_cast<int>(error));
    }
    // Closed however the listing ends, a failed allocation of a name included.
    const auto close_search = [](HANDLE handle) { FindClose(handle); };
    const std::unique_ptr<void, decltype(close_search)> closing(search, close_search);
    do {
      const std::wstring_view name(found.cFileName);
      if (name != L"." && name != L"..") names.push_back(name_bytes(fs::path(found.cFileName)));
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) return HostStatus::failure(static_cast<int>(error));
    return names;
  }

  LockResult lock_board(Directory& dir, LockMode mode) override {
    const fs::path lock_path = dir.entry(kLockFileName);
    if (mode == LockMode::kProbe) {
      HANDLE handle = CreateFileW(host_path(lock_path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    HANDLE handle = CreateFileW(host_path(lock_path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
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

  // Without directory handles the path is all there is.
  Opened<Directory> open_working_directory(const fs::path& shown) override { return open_directory(shown); }

  // The path Windows itself holds for the file, once every link on the way
  // (a symbolic link, a junction, a Unix link under Wine) is followed, and
  // with every name as it is stored on the disk, whatever case or short
  // name `path` was written with. Windows follows a chain of links in one
  // call, so the link at the name itself is the one weighed: a further one
  // is a symbolic link, whose making takes a privilege (or Developer Mode)
  // that ordinary users lack.
  ResolvedPath resolve_links(const fs::path& path) override {
    ResolvedPath result;
    const std::wstring name = host_path(path);
    if (const std::optional<DWORD> tag = calls_.reparse_tag(name);
        tag && is_link_tag(*tag) && !link_of_trusted_owner(calls_, path)) {
      result.outcome = ResolveOutcome::kUntrustedLink;
      return result;
    }
    HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      result.status = last_error();
      return result;
    }
    const std::wstring final_path = wide_result([handle](wchar_t* out, DWORD size) {
      return GetFinalPathNameByHandleW(handle, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
    CloseHandle(handle);
    // Wine gives no final path past MAX_PATH characters: there the links
    // are followed one by one, and the name stays as written.
    HostResult<fs::path> found = final_path.empty() ? host::resolve_links(path) : fs::path(final_path);
    if (!found) {
      result.status = found.status();
      return result;
    }
    result.outcome = ResolveOutcome::kResolved;
    result.path = std::move(*found);
    return result;
  }

 private:
  WindowsFileCalls& calls_;
};

}  // namespace

std::unique_ptr<FileSystem> windows_file_system(WindowsFileCalls& calls) {
  return std::make_unique<WindowsFileSystem>(calls);
}

FileSystem& host_file_system() {
  static WindowsFileSystem host(windows_file_calls());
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
  // No best fit: a letter the code page lacks shows as the code page's
  // default character, never as a look-alike that names another file.
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

std::filesystem::path path_from_argument(std::string_view argument) {
  return std::filesystem::path(utf16_from_utf8(argument));
}

std::string argument_from_wide(std::wstring_view word) { return utf8_from_utf16(word); }

namespace {

// Whether `failure` can be another program's hold on the entry at `path`:
// a sharing or lock violation always; ERROR_ACCESS_DENIED, which replacing
// a held file gives as well as replacing a directory or writing where the
// user may not, while the entry is there and has none of `refusing`.
bool held_unless(const HostStatus& failure, const std::filesystem::path& path, DWORD refusing) {
  switch (failure.error()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return true;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = GetFileAttributesW(host_path(path).c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & refusing) == 0;
    }
    default:
      return false;
  }
}

}  // namespace

// Removing or writing a read-only file fails with ERROR_ACCESS_DENIED too.
bool held_by_another_program(const HostStatus& failure, const std::filesystem::path& path) {
  return held_unless(failure, path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
}

// A read-only target is no cause: move_over clears the attribute for the
// rename, and has put it back by the time this is asked.
bool replacement_held_by_another_program(const HostStatus& failure, const std::filesystem::path& path) {
  return held_unless(failure, path, FILE_ATTRIBUTE_DIRECTORY);
}

std::filesystem::path path_from_name(std::string_view name) {
  return std::filesystem::path(utf16_from_utf8(name));
}

std::string name_bytes(const std::filesystem::path& name) { return utf8_from_utf16(name.native()); }

bool is_too_long(const HostStatus& status) {
  return !status.ok() && status.error() == ERROR_FILENAME_EXCED_RANGE;
}

}  // namespace tolmere
