/*
 * Turns an errno value into a reason that means the same on every host, folding codes that a
 * failure line need not tell apart into one, and makes the two failures that the same switch reads
 * back as a directory and as a non-regular entry.
 */
#include <cerrno>

#include "platform/host_reason.h"

namespace tolmere {

HostReason host_reason(const HostStatus& status) {
  if (status.ok()) return HostReason::kOther;
  switch (status.error()) {
    case ENOSPC:
      return HostReason::kNoSpace;
    case EACCES:
    case EPERM:
      return HostReason::kNoPermission;
    case EROFS:
      return HostReason::kReadOnly;
    case EDQUOT:
      return HostReason::kQuota;
    // EMFILE is the process's own limit, ENFILE the whole system's.
    case EMFILE:
    case ENFILE:
      return HostReason::kTooManyOpen;
    case ENAMETOOLONG:
      return HostReason::kNameTooLong;
    case EIO:
      return HostReason::kIo;
    case ENOTDIR:
      return HostReason::kNotDirectory;
    case EEXIST:
      return HostReason::kExists;
    case EBUSY:
    case ETXTBSY:
      return HostReason::kInUse;
    case ENOENT:
      return HostReason::kNoSuchFile;
    case EISDIR:
      return HostReason::kIsDirectory;
    case ENXIO:
      return HostReason::kNotRegular;
    default:
      return HostReason::kOther;
  }
}

HostStatus is_directory_failure() { return HostStatus::failure(EISDIR); }

// ENXIO, as the host itself answers the opening of a socket.
HostStatus not_regular_failure() { return HostStatus::failure(ENXIO); }

}  // namespace tolmere
