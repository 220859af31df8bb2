// A conversion ended abruptly at a chosen call of the file-system seam, as a
// kill or a power cut ends it: POSIX hosts only.
#ifndef TOLMERE_TESTS_SUPPORT_KILLED_RUN_H_
#define TOLMERE_TESTS_SUPPORT_KILLED_RUN_H_

#include <filesystem>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"

namespace tolmere::testing {

// Runs the converter with `arguments` in a child process, through a
// FaultyFileSystem rooted at `dir` that sends the child SIGKILL right before
// the first call for which `kill_before` says true (the call's number,
// counted from 1, is files.calls().size() then). True when the child was
// killed so.
bool run_killed_before(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       const std::function<bool(const FaultyFileSystem& files, Op op,
                                                const std::filesystem::path& path)>& kill_before);

// The same, killed right before call `n` of the seam.
bool run_killed_at(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                   std::size_t n);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_KILLED_RUN_H_
