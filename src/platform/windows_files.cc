#include "platform/windows_files.h"

namespace tolmere {
namespace {

// Opens `path` for its attributes and times only, shared with every other
// open, a directory included.
HANDLE open_attributes(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class HostFileCalls final : public WindowsFileCalls {
 public:
  std::optional<DWORD> attributes(const std::wstring& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
  }

  bool set_attributes(const std::wstring& path, DWORD attributes) override {
    return SetFileAttributesW(path.c_str(), attributes) != 0;
  }

  std::optional<DWORD> reparse_tag(const std::wstring& path) override {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return std::nullopt;
    return found.dwReserved0;
  }

  std::optional<std::vector<BYTE>> security(const std::wstring& path, SECURITY_INFORMATION what) override {
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed);
    if (needed == 0) return std::nullopt;
    std::vector<BYTE> descriptor(needed);
    if (!GetFileSecurityW(path.c_str(), what, descriptor.data(), needed, &needed)) return std::nullopt;
    return descriptor;
  }

  bool set_security(const std::wstring& path, SECURITY_INFORMATION what,
                    const std::vector<BYTE>& descriptor) override {
    std::vector<BYTE> copy = descriptor;  // the call takes a non-const pointer
    return SetFileSecurityW(path.c_str(), what, copy.data()) != 0;
  }

  std::optional<FILETIME> creation_time(const std::wstring& path) override {
    HANDLE handle = open_attributes(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    FILETIME created;
    const bool ok = GetFileTime(handle, &created, nullptr, nullptr) != 0;
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return created;
  }

  bool set_creation_time(const std::wstring& path, const FILETIME& time) override {
    HANDLE handle = open_attributes(path, FILE_WRITE_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(handle, &time, nullptr, nullptr) != 0;
    CloseHandle(handle);
    return ok;
  }

  DWORD move_replacing(const std::wstring& from, const std::wstring& to) override {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return ERROR_SUCCESS;
    }
    return GetLastError();
  }

  DWORD open_for_delete(const std::wstring& path) override {
    HANDLE handle =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return ERROR_SUCCESS;
  }
};

}  // namespace

WindowsFileCalls& windows_file_calls() {
  static HostFileCalls calls;
  return calls;
}

bool copy_file_metadata(WindowsFileCalls& calls, const std::wstring& like, const std::wstring& path) {
  const std::optional<DWORD> attributes = calls.attributes(like);
  if (!attributes) return false;
  // The ACL goes on first, while the file is still empty: the new bytes are
  // never readable by anyone the old file kept out. A descriptor the new
  // file has already (both inherited alike, say) is left as it is: Wine
  // would turn the setting into a change of the Unix mode.
  const std::optional<std::vector<BYTE>> acl = calls.security(like, DACL_SECURITY_INFORMATION);
  if (!acl) return false;
  if (calls.security(path, DACL_SECURITY_INFORMATION) != acl &&
      !calls.set_security(path, DACL_SECURITY_INFORMATION, *acl)) {
    return false;
  }
  // Giving a file to another owner needs a privilege a user rarely has; the
  // group alone often works.
  constexpr SECURITY_INFORMATION kOwnerAndGroup = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  const std::optional<std::vector<BYTE>> owners = calls.security(like, kOwnerAndGroup);
  if (owners && calls.security(path, kOwnerAndGroup) != owners &&
      !calls.set_security(path, kOwnerAndGroup, *owners)) {
    calls.set_security(path, GROUP_SECURITY_INFORMATION, *owners);
  }
  if (const std::optional<FILETIME> created = calls.creation_time(like); created) {
    calls.set_creation_time(path, *created);
  }
  const DWORD kept = *attributes & kKeptAttributes;
  return calls.set_attributes(path, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
}

HostStatus move_over(WindowsFileCalls& calls, const std::wstring& from, const std::wstring& to) {
  const std::optional<DWORD> old = calls.attributes(to);
  const bool read_only =
      old && (*old & FILE_ATTRIBUTE_READONLY) != 0 && (*old & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (read_only && !calls.set_attributes(to, *old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return HostStatus::failure(static_cast<int>(GetLastError()));
  }
  if (const DWORD error = calls.move_replacing(from, to); error != ERROR_SUCCESS) {
    if (read_only) calls.set_attributes(to, *old);
    return HostStatus::failure(static_cast<int>(error));
  }
  // The rename cannot be taken back: a new file left writable is still the
  // complete new content.
  if (read_only) {
    const std::optional<DWORD> now = calls.attributes(to);
    if (now) calls.set_attributes(to, *now | FILE_ATTRIBUTE_READONLY);
  }
  return HostStatus();
}

}  // namespace tolmere
