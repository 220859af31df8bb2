#include "support/unprivileged.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/test_files.h"

namespace tolmere::testing {
namespace {

// The conventional id of the user and group nobody; no entry in the user
// database is needed to take it.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool is_root() { return geteuid() == 0; }

// One entry as the host shows it: kind, mode, owner and bytes.
std::string entry_state(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "gone";
  std::string state = std::to_string(info.st_mode);
  state += ' ';
  state += std::to_string(info.st_uid);
  state += ':';
  state += std::to_string(info.st_gid);
  if (S_ISREG(info.st_mode)) state.append(" ").append(read_file(path).value_or("<unreadable>"));
  if (S_ISLNK(info.st_mode)) state.append(" -> ").append(std::filesystem::read_symlink(path).string());
  return state;
}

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

std::map<std::string, std::string> owned_tree_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> states;
  states["."] = entry_state(dir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    states[std::filesystem::relative(entry.path(), dir).string()] = entry_state(entry.path());
  }
  return states;
}

}  // namespace tolmere::testing
