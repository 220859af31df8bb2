#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/file_system.h"
#include "support/host_process.h"
#include "support/lock_holder.h"
#include "support/test_files.h"

namespace tolmere::testing {

namespace fs = std::filesystem;

namespace {

// The converter's command line, behind TOLMERE_LAUNCHER when that names a
// program (an emulator, say).
std::vector<std::string> converter_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  // An empty variable counts as unset. The value becomes a single word and is not split at spaces.
  if (const char* launcher = std::getenv("TOLMERE_LAUNCHER"); launcher != nullptr && *launcher) {
    command.emplace_back(launcher);
  }
  command.emplace_back(TOLMERE_BINARY);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Executes `command` in `work_dir`; in the child only. Never returns.
[[noreturn]] void execute_in(const fs::path& work_dir, std::vector<std::string> command) {
  // The pointers lead into `command`, a copy of the child's own, which stays alive until execvp
  // replaces the process. argv needs the null pointer at its end.
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The directory changes first, so a relative program path is resolved against `work_dir`. _exit
  // skips the exit handlers and stdio buffers inherited from the test program.
  if (chdir(work_dir.c_str()) != 0) _exit(126);
  execvp(argv[0], argv.data());
  // Reached only when execvp fails. The parent then sees 127, whereas 126 means the setup before
  // it failed.
  _exit(127);
}

// Points the child's standard input, output and error at the given files.
void redirect_standard_files(int in, int out, int err) {
  // Callers pass the results of open unchecked; a failed one arrives here as -1 and ends the child
  // before the converter runs.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
}

int exit_status_of(pid_t child) {
  int status = 0;
  // The check for a positive pid matters: after a failed fork, waitpid(-1) would reap some other
  // child. Death by a signal gives -1 too.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

int start_and_wait(const fs::path& work_dir, const std::vector<std::string>& arguments,
                   const Output& out_target, const fs::path& err_file) {
  const std::vector<std::string> command = converter_command(arguments);
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  pid_t child = fork();
  if (child == 0) {
    // The read-only output is created as well if absent, so that the open succeeds and the
    // converter's writes are what fails.
    redirect_standard_files(
        open("/dev/null", O_RDONLY),
        open(out_target.path.c_str(), out_target.writable ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY | O_CREAT,
             0600),
        open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    execute_in(work_dir, command);
  }
  return exit_status_of(child);
}

int current_process_id() { return static_cast<int>(getpid()); }

std::optional<fs::path> full_device() {
  if (fs::exists("/dev/full")) return fs::path("/dev/full");
  return std::nullopt;
}

// Standard streams write LF unchanged here, so the expected text needs no conversion.
std::string as_console_output(std::string_view text) { return std::string(text); }

int start_binary(const fs::path& work_dir, const std::vector<std::string>& arguments) {
  const std::vector<std::string> command = converter_command(arguments);
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    redirect_standard_files(null, null, null);
    execute_in(work_dir, command);
  }
  // A failed fork's -1 may be handed on as it is; both wait functions return -1 for it.
  return child;
}

int wait_binary(int pid) { return exit_status_of(pid); }

int wait_binary_as_shell(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by signal 9 gives 137, as in a shell's $?.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BinaryRun run_binary_with_memory_limit(const fs::path& work_dir, const std::vector<std::string>& arguments,
                                       std::uint64_t bytes) {
  const std::vector<std::string> command = converter_command(arguments);
  TempDir holder;
  const fs::path out_file = holder / "stdout";
  const fs::path err_file = holder / "stderr";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Set in the child alone, so the test program keeps its own limit. The limit survives execvp
    // and thus covers the converter, and a launcher if there is one.
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    redirect_standard_files(open("/dev/null", O_RDONLY),
                            open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                            open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    execute_in(work_dir, command);
  }
  BinaryRun run;
  // Read as a shell does, an abort (signal 6) shows as 134 and stays distinct from the -1 of a
  // failed fork.
  run.status = child > 0 ? wait_binary_as_shell(child) : -1;
  run.out = read_file(out_file).value_or("");
  run.err = read_file(err_file).value_or("");
  return run;
}

BinaryRun run_binary_into_closed_pipe(const fs::path& work_dir, const std::vector<std::string>& arguments) {
  const std::vector<std::string> command = converter_command(arguments);
  int ends[2];
  BinaryRun run;
  if (pipe(ends) != 0) return run;
  // This must precede the fork, or the child would inherit a read end and its writes would not
  // fail.
  close(ends[0]);  // nobody will ever read: every write gets EPIPE, or SIGPIPE
  TempDir holder;
  const fs::path err_file = holder / "stderr";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    redirect_standard_files(open("/dev/null", O_RDONLY), ends[1],
                            open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    execute_in(work_dir, command);
  }
  close(ends[1]);
  // A converter that SIGPIPE ends gives -1; one that survives EPIPE gives its own exit status.
  run.status = exit_status_of(child);
  run.err = read_file(err_file).value_or("");
  return run;
}

namespace {

// Everything that can be read from `fd` until its other end is closed.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;  // a terminal reads EIO once the child has closed its side
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Waits until `fd` has something to read, or its other end is closed: the
// run's first output (its banner) has come. From then on a slow reader is
// slow for the run, whatever the machine's load made of its start.
void wait_for_first_output(int fd) {
  pollfd watched{fd, POLLIN, 0};
  while (poll(&watched, 1, -1) < 0) {
  }
}

}  // namespace

BinaryRun run_binary_into_slow_pipe(const fs::path& work_dir, const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds read_after) {
  const std::vector<std::string> command = converter_command(arguments);
  int ends[2];
  BinaryRun run;
  if (pipe(ends) != 0) return run;
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    redirect_standard_files(open("/dev/null", O_RDONLY), ends[1], open("/dev/null", O_WRONLY));
    execute_in(work_dir, command);
  }
  close(ends[1]);
  if (read_after.count() > 0) wait_for_first_output(ends[0]);
  std::this_thread::sleep_for(read_after);
  run.out = read_to_end(ends[0]);
  close(ends[0]);
  run.status = exit_status_of(child);
  return run;
}

BinaryRun run_binary_in_terminal(const fs::path& work_dir, const std::vector<std::string>& arguments,
                                 const std::string& locale, std::chrono::milliseconds read_after) {
  const std::vector<std::string> command = converter_command(arguments);
  // A raw terminal, so that its line discipline passes the bytes unchanged.
  struct termios raw {};
  cfmakeraw(&raw);
  int terminal = -1;
  std::fflush(nullptr);
  pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
  if (child == 0) {
    setenv("LC_ALL", locale.c_str(), 1);
    execute_in(work_dir, command);
  }
  BinaryRun run;
  if (child < 0) return run;
  if (read_after.count() > 0) wait_for_first_output(terminal);
  std::this_thread::sleep_for(read_after);
  run.out = read_to_end(terminal);
  close(terminal);
  run.status = exit_status_of(child);
  return run;
}

LockHolder::LockHolder(const fs::path& dir) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return;
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::unique_ptr<Directory> board = host_file_system().open_directory(dir).handle;
    LockResult held = board ? host_file_system().lock_board(*board, LockMode::kHold) : LockResult();
    const char said = held.outcome == LockOutcome::kLocked ? 'L' : 'F';
    [[maybe_unused]] ssize_t sent = write(pipe_ends[1], &said, 1);
    for (;;) pause();
  }
  close(pipe_ends[1]);
  started_ = child > 0;
  process_ = child;
  char said = 0;
  ready_ = started_ && read(pipe_ends[0], &said, 1) == 1 && said == 'L';
  close(pipe_ends[0]);
}

void LockHolder::kill() {
  if (!started_) return;
  // Cleared first, so a second call, such as the destructor's after an explicit kill(), cannot
  // signal a pid that has been reaped and perhaps reused.
  started_ = false;
  const auto child = static_cast<pid_t>(process_);
  ::kill(child, SIGKILL);
  int status = 0;
  // SIGKILL is only sent above; once this returns, the child has ended and its open files are
  // closed.
  waitpid(child, &status, 0);
}

}  // namespace tolmere::testing
