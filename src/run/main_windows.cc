// The Windows entry point. The command line is read as Windows keeps it, in
// UTF-16: a name the ANSI code page lacks reaches the run whole, never as a
// look-alike of another file.
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "run/main_entry.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(tolmere::argument_from_wide(argv[i]));
  return tolmere::run_main(arguments);
}
