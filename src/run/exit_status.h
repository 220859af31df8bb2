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
  kFailed = -1,       // an output file failed and the old board was kept, the board could not
                      // be confirmed on the disk, or standard output failed
};

// The number a shell shows for `status`: a POSIX shell sees the low eight
// bits of the exit value (255 for -1), Windows the value itself.
constexpr int shell_number(ExitStatus status) {
#ifdef _WIN32
  return static_cast<int>(status);
#else
  return static_cast<int>(status) & 0xFF;
#endif
}

}  // namespace tolmere

#endif  // TOLMERE_RUN_EXIT_STATUS_H_
