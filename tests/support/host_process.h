// How the tests start a process: the parts of the runner of the built
// converter that differ by host, one file each (host_process_posix.cc and
// host_process_windows.cc). Internal to tests/support; the tests use
// test_files.h.
#ifndef TOLMERE_TESTS_SUPPORT_HOST_PROCESS_H_
#define TOLMERE_TESTS_SUPPORT_HOST_PROCESS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolmere::testing {

// Where the built converter's standard output goes.
struct Output {
  std::filesystem::path path;
  bool writable = true;  // false: the file is opened for reading only, so every write fails
};

// Starts the built converter in `work_dir` with `arguments`, standard input
// empty, standard output to `out` and standard error to `err_file`, and
// waits for it. Returns its exit status, 0 to 255, or -1 when it could not
// start or did not exit normally.
int start_and_wait(const std::filesystem::path& work_dir, const std::vector<std::string>& arguments,
                   const Output& out, const std::filesystem::path& err_file);

// The bytes of the file at `path` (none when it cannot be read), and the
// file removed.
std::string slurp_and_remove(const std::filesystem::path& path);

// This process's id, which keeps the names of its temporary files apart from
// those of other test processes.
int current_process_id();

// A device that refuses every write, /dev/full, where the host has one.
std::optional<std::filesystem::path> full_device();

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_HOST_PROCESS_H_
