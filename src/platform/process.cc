/*
 * Outside Windows, ignores SIGPIPE process-wide, so such writes fail with EPIPE.
 */
#include "platform/process.h"

#include <csignal>

namespace tolmere {

void ignore_broken_pipe() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace tolmere
