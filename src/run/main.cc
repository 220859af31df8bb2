// tolmere: converts a bulletin board export into the target board's files in
// the working directory. See README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "run/console.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write like any other, not the end of the run.
  tolmere::ignore_broken_pipe();
  // Ctrl-C and its kin only note the interrupt; the run ends itself.
  tolmere::watch_for_interrupts();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  tolmere::StreamConsole out(stdout, tolmere::encoding_for(stdout));
  tolmere::StreamConsole err(stderr, tolmere::encoding_for(stderr));
  const tolmere::ExitStatus status =
      tolmere::run_conversion(arguments, tolmere::host_file_system(), out, err);
  if (status == tolmere::ExitStatus::kInterrupted) tolmere::end_by_interrupt();
  return static_cast<int>(status);
}
