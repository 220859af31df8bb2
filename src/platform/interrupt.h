// Interruption of a run by its user: Ctrl-C, a terminal or console closed, a
// polite kill. The host's handler only notes that an interrupt came; the run
// asks at its safe points and ends as a failed run ends, then by the
// interrupt itself (end_by_interrupt).
#ifndef TOLMERE_PLATFORM_INTERRUPT_H_
#define TOLMERE_PLATFORM_INTERRUPT_H_

namespace tolmere {

// Installs the process's handlers. POSIX: SIGINT, SIGTERM and SIGHUP, with
// interrupted calls restarted. Windows: the console's Ctrl-C, Ctrl-Break,
// close, logoff and shutdown events; for the last three the handler then
// waits up to kCloseWait milliseconds for end_by_interrupt, since Windows
// ends the process once the handler returns.
void watch_for_interrupts();

inline constexpr unsigned kCloseWait = 4000;

// True once an interrupt has come and not been cleared. Safe to ask at any
// time and from any thread; costs one atomic load.
bool interrupt_requested();

// Notes an interrupt by `signal` (POSIX: the signal number; Windows: SIGINT
// for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for the close events), as the
// handlers do. The first interrupt's signal is kept.
void request_interrupt(int signal);

// The signal of the first interrupt noted, or 0 when none was.
int interrupt_signal();

// Forgets a noted interrupt, for a test that runs the converter again.
void clear_interrupt();

// Ends the process as the noted interrupt asks, once the run has put
// everything back: POSIX restores the signal's default action and raises it
// again, so the parent sees the process ended by that signal (a shell: status
// 128 + n); Windows releases a waiting close handler and exits with
// `failure_status`, the run's own status of a failed run.
[[noreturn]] void end_by_interrupt(int failure_status);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_INTERRUPT_H_
