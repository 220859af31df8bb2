// The exit statuses of a run.
#ifndef TOLMERE_RUN_EXIT_STATUS_H_
#define TOLMERE_RUN_EXIT_STATUS_H_

namespace tolmere {

// The process exits with the value.
enum class ExitStatus : int {
  kSucceeded = 0,     // the run did what it was asked: the board was converted and is on the
                      // disk (--check: a run would go ahead), the last run was undone
                      // (--check --undo: an undo would go ahead), the map was printed (--map,
                      // and a converting run's map), or --help or --version was shown
  kNotConverted = 1,  // the export cannot be opened or read to its end, there is no working
                      // directory, the run refused before touching anything, or memory ran
                      // out before then
  kUsage = 2,         // a wrong command line
  kFailed = 255,      // an output file failed and the old board was kept, an article's date
                      // had no free name left, memory ran out once the export's rewrite had
                      // begun, the board could not be confirmed on the disk, or standard
                      // output failed; 255 rather than -1, so that a batch file's
                      // `if errorlevel 1` sees it on Windows too
  kInterrupted = -2,  // an interrupt stopped the run and the board was left as it was. Never
                      // an exit status itself: run_main then ends the process by the interrupt
                      // (end_by_interrupt), which a POSIX shell sees as 128 + the signal and
                      // Windows as 255
};

// The number a shell or a batch file shows for `status`: every status that
// ends a process is below 256, so it is the value itself on every host.
constexpr int shell_number(ExitStatus status) { return static_cast<int>(status); }

}  // namespace tolmere

#endif  // TOLMERE_RUN_EXIT_STATUS_H_
