// The common reasons a host gives for refusing a file call, each named
// alike on every host, so that a failure line can say why in words.
#ifndef TOLMERE_PLATFORM_HOST_REASON_H_
#define TOLMERE_PLATFORM_HOST_REASON_H_

#include "platform/file_system.h"

namespace tolmere {

enum class HostReason {
  kNoSpace,       // no space left on the device
  kNoPermission,  // access denied to the running user
  kReadOnly,      // a read-only file system (or medium)
  kQuota,         // the user's disk quota is used up
  kTooManyOpen,   // too many open files
  kNameTooLong,   // a name or the whole path is longer than the host takes
  kIo,            // an input/output error of the device
  kNotDirectory,  // a part of the path is not a directory
  kExists,        // an entry of that name exists already
  kInUse,         // another program holds the file (a sharing or lock violation)
  kNoSuchFile,    // no entry of that name (or a part of its path is missing)
  kIsDirectory,   // the entry is a directory, where a file was asked for
  kNotRegular,    // the entry is neither a file nor a directory: a device, fifo, socket...
  kOther,         // any other code: the number itself is told
};

// The reason of the failure `status` as the host's code names it (POSIX:
// errno; Windows: GetLastError codes). kOther for success and for a code
// of 0.
HostReason host_reason(const HostStatus& status);

// The failures a host's file system gives for an entry that it will not read
// as a file: a directory, and an entry of another kind than a regular file
// or a directory. host_reason names them kIsDirectory and kNotRegular.
HostStatus is_directory_failure();
HostStatus not_regular_failure();

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_HOST_REASON_H_
