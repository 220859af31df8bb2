/*
 * Sorts GetLastError codes into the reasons shared by all hosts, and makes the failures for a
 * directory and for an entry of another kind from codes that the same switch recognises.
 */
#include <windows.h>

#include "platform/host_reason.h"

namespace tolmere {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED and ERROR_DIRECTORY_NOT_SUPPORTED, which not
// every SDK's headers name.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kDirectoryNotSupported = 336;

}  // namespace

// The Windows host carries GetLastError codes only: its failures of the C
// runtime's calls are turned into them where they arise.
HostReason host_reason(const HostStatus& status) {
  if (status.ok()) return HostReason::kOther;
  // The codes are compared as DWORD: the 336 that is_directory_failure stores as an int comes back
  // as 336 here and gives kIsDirectory.
  switch (static_cast<DWORD>(status.error())) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return HostReason::kNoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return HostReason::kNoPermission;
    case ERROR_WRITE_PROTECT:
      return HostReason::kReadOnly;
    case kDiskQuotaExceeded:
      return HostReason::kQuota;
    case ERROR_TOO_MANY_OPEN_FILES:
      return HostReason::kTooManyOpen;
    case ERROR_FILENAME_EXCED_RANGE:
      return HostReason::kNameTooLong;
    case ERROR_CRC:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    // PendingFile::create also fails with this code, 31, when its record cannot be kept, so that
    // reads as an input/output error.
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return HostReason::kIo;
    case ERROR_DIRECTORY:
      return HostReason::kNotDirectory;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return HostReason::kExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return HostReason::kInUse;
    case ERROR_FILE_NOT_FOUND:
    // A missing directory on the way to the file counts as a missing file, not as kNotDirectory.
    case ERROR_PATH_NOT_FOUND:
      return HostReason::kNoSuchFile;
    case kDirectoryNotSupported:
      return HostReason::kIsDirectory;
    case ERROR_BAD_FILE_TYPE:
      return HostReason::kNotRegular;
    default:
      return HostReason::kOther;
  }
}

HostStatus is_directory_failure() { return HostStatus::failure(static_cast<int>(kDirectoryNotSupported)); }

HostStatus not_regular_failure() { return HostStatus::failure(ERROR_BAD_FILE_TYPE); }

}  // namespace tolmere
