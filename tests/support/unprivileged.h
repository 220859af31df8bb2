// Running part of a test as an ordinary user, so that file permissions bind
// even when the tests themselves run as root.
#ifndef TOLMERE_TESTS_SUPPORT_UNPRIVILEGED_H_
#define TOLMERE_TESTS_SUPPORT_UNPRIVILEGED_H_

#include <filesystem>
#include <functional>

namespace tolmere::testing {

// Makes the entry at `path` belong to the user that run_unprivileged runs
// as: nobody when the tests run as root; nothing to do otherwise.
void give_to_unprivileged_user(const std::filesystem::path& path);

// Runs `body` in a child process (POSIX hosts) and returns what it returned
// (0 to 255), or -1 when it did not exit normally.
int run_in_child(const std::function<int()>& body);

// Runs `body` in a child process as that user and returns what it returned
// (0 to 254), 255 when the child could not give up root, or -1 when it did
// not exit normally.
int run_unprivileged(const std::function<int()>& body);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_UNPRIVILEGED_H_
