// The words that end a failure line: the host's reason for refusing a file
// call, in the console's encoding.
#ifndef TOLMERE_RUN_FAILURE_REASON_H_
#define TOLMERE_RUN_FAILURE_REASON_H_

#include <string>

#include "platform/file_system.h"
#include "run/console_texts.h"

namespace tolmere {

// The text of the reason of `status`: one of the common reasons in words,
// the host's number for any other code, or for a code of 0 (no call of the
// host failed: a name that no longer names the file the run made or read)
// that another program changed the file meanwhile.
std::string failure_reason(const HostStatus& status, ConsoleEncoding encoding);

}  // namespace tolmere

#endif  // TOLMERE_RUN_FAILURE_REASON_H_
