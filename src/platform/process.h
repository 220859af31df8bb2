// Process-wide settings the converter makes once, at its start.
#ifndef TOLMERE_PLATFORM_PROCESS_H_
#define TOLMERE_PLATFORM_PROCESS_H_

namespace tolmere {

// Makes a write to a pipe whose reader has gone a failed write, reported like
// any other, instead of a signal that ends the process (POSIX: SIGPIPE is
// ignored). Windows has no such signal: nothing to do there.
void ignore_broken_pipe();

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_PROCESS_H_
