// tolmere: converts a bulletin board export into the target board's files in
// the working directory. See README.md.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"
#include "run/console.h"
#include "run/run.h"

namespace {

int run(const std::vector<std::string>& arguments) {
  // A closed pipe is a failed write like any other, not the end of the run.
  tolmere::ignore_broken_pipe();
  tolmere::StreamConsole out(stdout, tolmere::encoding_for(stdout));
  tolmere::StreamConsole err(stderr, tolmere::encoding_for(stderr));
  auto state = std::make_unique<tolmere::RunState>();
  return static_cast<int>(tolmere::run_conversion(arguments, *state, tolmere::host_file_system(), out, err));
}

}  // namespace

#ifdef _WIN32
// The command line as Windows keeps it, in UTF-16: a name the ANSI code page
// lacks reaches the run whole, never as a look-alike of another file.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(tolmere::argument_from_wide(argv[i]));
  return run(arguments);
}
#else
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
