// The exit statuses of a run.
#ifndef TOLMERE_RUN_EXIT_STATUS_H_
#define TOLMERE_RUN_EXIT_STATUS_H_

namespace tolmere {

// The process exits with the value.
enum class ExitStatus : int {
  kConverted = 0,     // the board was converted and is on the disk (--check: a run would go
                      // ahead); also --help and --version
  kNotConverted = 1,  // the export cannot be opened or read to its end, there is no working
                      // directory, or the run refused before touching anything
  kUsage = 2,         // a wrong command line
  kFailed = 255,      // an output file failed and the old board was kept, the board could not
                      // be confirmed on the disk, or standard output failed; 255 rather than
                      // -1, so that a batch file's `if errorlevel 1` sees it on Windows too
};

// The number a shell or a batch file shows for `status`: every status is
// below 256, so it is the value itself on every host.
constexpr int shell_number(ExitStatus status) { return static_cast<int>(status); }

}  // namespace tolmere

#endif  // TOLMERE_RUN_EXIT_STATUS_H_
