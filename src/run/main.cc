// tolmere: converts a bulletin board export into the target board's files in
// the working directory. See README.md.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "run/host_console.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // A closed pipe is a failed write like any other, not the end of the run.
  tolmere::ignore_broken_pipe();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::unique_ptr<tolmere::Console> out = tolmere::host_console(stdout);
  std::unique_ptr<tolmere::Console> err = tolmere::host_console(stderr);
  auto state = std::make_unique<tolmere::RunState>();
  return static_cast<int>(
      tolmere::run_conversion(arguments, *state, tolmere::host_file_system(), *out, *err));
}
