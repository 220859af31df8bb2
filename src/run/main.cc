// tolmere: converts a bulletin board export into the target board's files in
// the working directory. See README.md. The host's entry point, in
// main_posix.cc or main_windows.cc, hands the command line to run_main.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/waiting_file_system.h"
#include "run/host_console.h"
#include "run/main_entry.h"
#include "run/run.h"

namespace tolmere {

int run_main(const std::vector<std::string>& arguments) {
  // A closed pipe is a failed write like any other, not the end of the run.
  ignore_broken_pipe();
  // Ctrl-C and its kin only note the interrupt; the run ends itself.
  watch_for_interrupts();
  std::unique_ptr<Console> out = host_console(stdout);
  std::unique_ptr<Console> err = host_console(stderr);
  // Another program that holds a board file for a moment is waited out.
  WaitingFileSystem files(host_file_system());
  // The run makes its own state, so that memory short for the article table
  // ends it like any other failed allocation.
  const ExitStatus status = run_conversion(arguments, files, *out, *err);
  if (status == ExitStatus::kInterrupted) end_by_interrupt(shell_number(ExitStatus::kFailed));
  return shell_number(status);
}

}  // namespace tolmere
