// A tree as the host shows it to another user, for tests that promise a
// tree outside the board (or the board itself) stays exactly as it was:
// each entry's kind and mode, owner and group, a regular file's bytes (its
// size alone past 1 MiB, a sparse one say) and a link's target. POSIX
// hosts only.
#ifndef TOLMERE_TESTS_SUPPORT_TREE_STATE_H_
#define TOLMERE_TESTS_SUPPORT_TREE_STATE_H_

#include <filesystem>
#include <map>
#include <string>

namespace tolmere::testing {

// The entry at `path` itself, or "gone".
std::string entry_state(const std::filesystem::path& path);

// `dir` itself (as ".") and every entry under it, by its path relative to `dir`.
std::map<std::string, std::string> tree_state(const std::filesystem::path& dir);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_TREE_STATE_H_
