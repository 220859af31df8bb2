/*
 * Flattens an entry's lstat data and content into one string, which tree_state maps by path, so
 * two snapshots compare with ==.
 */
#include "support/tree_state.h"

#include <sys/stat.h>

#include "support/test_files.h"

namespace tolmere::testing {

namespace fs = std::filesystem;

std::string entry_state(const fs::path& path) {
  struct stat info {};
  // Any lstat failure, not just absence, gives "gone".
  if (lstat(path.c_str(), &info) != 0) return "gone";
  // The mode is decimal, type bits included: root's 0644 file starts "33188 0:0".
  std::string state =
      std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
  if (S_ISREG(info.st_mode)) {
    state += info.st_size > (1 << 20) ? " size " + std::to_string(info.st_size)
                                      : " " + read_file(path).value_or("<unreadable>");
  }
  if (S_ISLNK(info.st_mode)) state += " -> " + fs::read_symlink(path).string();
  return state;
}

std::map<std::string, std::string> tree_state(const fs::path& dir) {
  std::map<std::string, std::string> states;
  states["."] = entry_state(dir);
  // The iterator doesn't follow directory links, and throws if `dir` cannot be opened.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    states[fs::relative(entry.path(), dir).string()] = entry_state(entry.path());
  }
  return states;
}

}  // namespace tolmere::testing
