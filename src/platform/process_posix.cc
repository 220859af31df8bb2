/*
 * Sets SIGPIPE to ignored, which child processes inherit, even across exec.
 */
#include "platform/process.h"

#include <csignal>

namespace tolmere {

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace tolmere
