#include "support/unprivileged.h"

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tolmere::testing {
namespace {

// The conventional id of the user and group nobody; no entry in the user
// database is needed to take it.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool is_root() { return geteuid() == 0; }

}  // namespace

void give_to_unprivileged_user(const std::filesystem::path& path) {
  if (!is_root()) return;
  [[maybe_unused]] int ignored = lchown(path.c_str(), kNobody, kNogroup);
}

int run_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  const pid_t child = fork();
  if (child == 0) _exit(body() & 0xff);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int run_unprivileged(const std::function<int()>& body) {
  return run_in_child([&body] {
    if (is_root() && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
      return 255;
    }
    return body();
  });
}

}  // namespace tolmere::testing
