// The POSIX host's interrupts: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/interrupt.h"

namespace tolmere {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_interrupt(int signal) { request_interrupt(signal); }

}  // namespace

void watch_for_interrupts() {
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  sigemptyset(&action.sa_mask);
  // A read or write under way goes on instead of failing with EINTR: the
  // run stops at its next safe point, not with an error.
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

void end_by_interrupt(int failure_status) {
  const int signal = interrupt_signal();
  std::fflush(nullptr);
  if (signal != 0) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
  }
  // Reached only when no signal was noted or the raised one did not end the
  // process.
  _exit(signal != 0 ? 128 + signal : failure_status);
}

}  // namespace tolmere
