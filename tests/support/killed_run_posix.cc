/*
 * Forks the test process: the child runs the conversion on a FaultyFileSystem whose hook may raise
 * SIGKILL, and the parent judges the result from the wait status alone.
 */
#include "support/killed_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/run_helpers.h"

namespace tolmere::testing {

bool run_killed_before(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       const std::function<bool(const FaultyFileSystem& files, Op op,
                                                const std::filesystem::path& path)>& kill_before) {
  // Without this flush the child would inherit unwritten stdio bytes and could write them a second
  // time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    FaultyFileSystem files(dir);
    files.fail_when([&](Op op, const std::filesystem::path& path) {
      if (kill_before(files, op, path)) raise(SIGKILL);
      return false;
    });
    run_in_process(files, arguments);
    // Reached only when no kill came: the child exits normally, so the caller gets false.
    _exit(0);
  }
  int status = 0;
  // The test for a positive id comes first because waitpid(-1) after a failed fork would wait for
  // any other child.
  return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

bool run_killed_at(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                   std::size_t n) {
  return run_killed_before(dir, arguments,
                           [n](const FaultyFileSystem& files, Op, const std::filesystem::path&) {
                             return files.calls().size() == n;
                           });
}

}  // namespace tolmere::testing
