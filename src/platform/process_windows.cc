#include "platform/process.h"

namespace tolmere {

// Windows raises no signal for a pipe whose reader has gone: the write fails.
void ignore_broken_pipe() {}

}  // namespace tolmere
