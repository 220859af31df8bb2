// The POSIX entry point: the command line's words are the host's bytes.
#include <string>
#include <vector>

#include "run/main_entry.h"

int main(int argc, char** argv) {
  return tolmere::run_main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
