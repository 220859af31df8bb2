// The step from the host's entry point to the run.
#ifndef TOLMERE_RUN_MAIN_ENTRY_H_
#define TOLMERE_RUN_MAIN_ENTRY_H_

#include <string>
#include <vector>

namespace tolmere {

// Runs the converter on `arguments` (the command line without the program
// name, each word as the host's bytes) against the host's file system,
// standard output and standard error. Returns the process's exit status.
int run_main(const std::vector<std::string>& arguments);

}  // namespace tolmere

#endif  // TOLMERE_RUN_MAIN_ENTRY_H_
