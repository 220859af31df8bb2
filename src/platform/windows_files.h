// What the Windows host does to keep a replaced file as it was: its
// attributes, its security descriptor and its creation time go to the new
// file, and a read-only file is replaced as a POSIX rename replaces it.
// Windows only; internal to src/platform.
#ifndef TOLMERE_PLATFORM_WINDOWS_FILES_H_
#define TOLMERE_PLATFORM_WINDOWS_FILES_H_

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tolmere {

// The few Windows file calls that replacing a file and weighing a link make,
// on paths in the form the host hands Windows, so that a test can stand in
// for Windows (and for what Wine does not keep: descriptors, creation times,
// links to files).
class WindowsFileCalls {
 public:
  virtual ~WindowsFileCalls() = default;

  // GetFileAttributesW; nothing on failure.
  virtual std::optional<DWORD> attributes(const std::wstring& path) = 0;
  // The reparse tag of the entry at `path` itself (FindFirstFileW); nothing
  // when it is no reparse point or the host cannot tell.
  virtual std::optional<DWORD> reparse_tag(const std::wstring& path) = 0;
  // SetFileAttributesW; false on failure.
  virtual bool set_attributes(const std::wstring& path, DWORD attributes) = 0;
  // The parts `what` of the file's security descriptor (GetFileSecurityW),
  // self-relative; nothing on failure.
  virtual std::optional<std::vector<BYTE>> security(const std::wstring& path, SECURITY_INFORMATION what) = 0;
  // SetFileSecurityW of the parts `what` of `descriptor`; false on failure.
  virtual bool set_security(const std::wstring& path, SECURITY_INFORMATION what,
                            const std::vector<BYTE>& descriptor) = 0;
  // The file's creation time; nothing on failure.
  virtual std::optional<FILETIME> creation_time(const std::wstring& path) = 0;
  // Sets the file's creation time alone; false on failure.
  virtual bool set_creation_time(const std::wstring& path, const FILETIME& time) = 0;
  // MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
  // which Windows refuses when `to` is read-only; ERROR_SUCCESS, or the
  // error of the failure.
  virtual DWORD move_replacing(const std::wstring& from, const std::wstring& to) = 0;
  // Opens the entry at `path` itself with DELETE access, every sharing
  // allowed, and closes it at once: ERROR_SUCCESS, or the error of the
  // failure (ERROR_SHARING_VIOLATION while another program has it open
  // without delete sharing, ERROR_ACCESS_DENIED where its access list
  // refuses the running user).
  virtual DWORD open_for_delete(const std::wstring& path) = 0;
};

// The real calls.
WindowsFileCalls& windows_file_calls();

// The host's file system with its renames made through `calls` instead of
// the real ones, so that a whole run can meet what Windows does and Wine
// does not. `calls` must outlive it. host_file_system() is this over
// windows_file_calls(); defined in host_file_system_windows.cc.
std::unique_ptr<FileSystem> windows_file_system(WindowsFileCalls& calls);

// The attributes a replacing file takes from the file it replaces. Read-only
// is not among them: move_over carries it, so that the new file can be
// removed should the rename fail.
inline constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the file at `path` the kept attributes, the discretionary ACL and
// the creation time of the file at `like`, and its owner and group where the
// user may set them (else the group alone, else neither). False when the
// attributes or the ACL could not be read or set; owner, group and creation
// time are best effort.
bool copy_file_metadata(WindowsFileCalls& calls, const std::wstring& like, const std::wstring& path);

// Renames `from` over `to` in one step. A read-only `to` has the attribute
// cleared just before the rename and put back at once when the rename fails;
// after it, the new file is made read-only in its place. Fails, with the
// host's error, when the rename did not happen (`to` is then as it was).
HostStatus move_over(WindowsFileCalls& calls, const std::wstring& from, const std::wstring& to);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_WINDOWS_FILES_H_
