// The Windows host's interrupts: the console's control events.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/interrupt.h"

namespace tolmere {
namespace {

// Set by end_by_interrupt: the run has put everything back.
HANDLE rolled_back = nullptr;

BOOL WINAPI note_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      request_interrupt(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      request_interrupt(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process soon after this returns: give the run the
      // time to put the board back first.
      request_interrupt(SIGTERM);
      if (rolled_back != nullptr) WaitForSingleObject(rolled_back, kCloseWait);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void watch_for_interrupts() {
  if (rolled_back == nullptr) rolled_back = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_console_event, TRUE);
}

void end_by_interrupt(int failure_status) {
  std::fflush(nullptr);
  if (rolled_back != nullptr) SetEvent(rolled_back);
  std::_Exit(failure_status);
}

}  // namespace tolmere
