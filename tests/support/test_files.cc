#include "support/test_files.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace tolmere::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (;;) {
    fs::path candidate =
        fs::temp_directory_path() / ("tolmere-test-" + std::to_string(getpid()) + "-" +
                                     std::to_string(counter++) + "-" + std::to_string(seed() % 100000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_symlink()) {
      entries.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      entries.push_back(name + ": " + read_file(entry.path()).value_or("<unreadable>"));
    } else {
      entries.push_back(name + "/");
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

BoardAndExport board_and_export(const fs::path& dir, std::string_view export_name) {
  BoardAndExport tree;
  tree.board = tree_of(dir);
  const std::string name(export_name);
  std::erase_if(tree.board, [&name](const std::string& entry) {
    return entry.starts_with(name) && (entry.size() == name.size() || entry[name.size()] == ':');
  });
  tree.exported = read_file(dir / export_name).value_or("<missing>");
  return tree;
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string slurp_and_remove(const fs::path& path) {
  std::string bytes = read_file(path).value_or("");
  std::error_code error;
  fs::remove(path, error);
  return bytes;
}

// Where the binary's standard output goes.
struct Output {
  fs::path path;
  bool writable = true;  // false: the file is opened for reading only, so every write fails
};

#ifdef _WIN32

// One word of a command line, quoted so that the child's C runtime splits it
// back out unchanged: backslashes are doubled only in front of a quote.
std::wstring quoted_word(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

HANDLE open_inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The exit code as a POSIX parent sees it: exit(-1) reads 255. A code that
// is no small number, such as the exception code of a crash, is no exit.
int exit_status(DWORD code) {
  if (code <= 0xff) return static_cast<int>(code);
  if (code >= 0xffffff00) return static_cast<int>(code & 0xff);
  return -1;
}

// Starts the converter as a Windows process of its own; under Wine that is a
// Windows process as well, so no launcher is needed. The arguments are taken
// as bytes in the ANSI code page, the way the child's C runtime hands them
// to main.
int start_and_wait(const fs::path& work_dir, const std::vector<std::string>& arguments,
                   const Output& out_target, const fs::path& err_file) {
  const fs::path program = fs::absolute(fs::path(TOLMERE_BINARY));
  std::wstring command_line = quoted_word(program.native());
  for (const std::string& word : arguments) {
    command_line += L' ';
    command_line += quoted_word(path_from_bytes(word).native());
  }
  HANDLE in = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = out_target.writable ? open_inheritable(out_target.path, GENERIC_WRITE, CREATE_ALWAYS)
                                   : open_inheritable(out_target.path, GENERIC_READ, OPEN_ALWAYS);
  HANDLE err = open_inheritable(err_file, GENERIC_WRITE, CREATE_ALWAYS);
  int status = -1;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       work_dir.c_str(), &startup, &child)) {
      DWORD code = 0;
      if (WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
          GetExitCodeProcess(child.hProcess, &code)) {
        status = exit_status(code);
      }
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
    }
  }
  for (HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return status;
}

#else

// The converter's command line, behind TOLMERE_LAUNCHER when that names a
// program (an emulator, say).
std::vector<std::string> converter_command(const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  if (const char* launcher = std::getenv("TOLMERE_LAUNCHER"); launcher != nullptr && *launcher) {
    command.emplace_back(launcher);
  }
  command.emplace_back(TOLMERE_BINARY);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Executes `command` in `work_dir`; in the child only. Never returns.
[[noreturn]] void execute_in(const fs::path& work_dir, std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (chdir(work_dir.c_str()) != 0) _exit(126);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Points the child's standard input, output and error at the given files.
void redirect_standard_files(int in, int out, int err) {
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
}

int exit_status_of(pid_t child) {
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

int start_and_wait(const fs::path& work_dir, const std::vector<std::string>& arguments,
                   const Output& out_target, const fs::path& err_file) {
  const std::vector<std::string> command = converter_command(arguments);
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  pid_t child = fork();
  if (child == 0) {
    redirect_standard_files(
        open("/dev/null", O_RDONLY),
        open(out_target.path.c_str(), out_target.writable ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY | O_CREAT,
             0600),
        open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    execute_in(work_dir, command);
  }
  return exit_status_of(child);
}

#endif

// Runs the binary with standard output captured, or sent to `redirect`.
BinaryRun run_with_output(const fs::path& work_dir, const std::vector<std::string>& arguments,
                          const std::optional<Output>& redirect) {
  static std::atomic<unsigned> counter{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  const fs::path out_file = fs::temp_directory_path() / ("tolmere-out-" + tag);
  const fs::path err_file = fs::temp_directory_path() / ("tolmere-err-" + tag);

  BinaryRun run;
  run.status = start_and_wait(work_dir, arguments, redirect.value_or(Output{out_file}), err_file);
  run.out = redirect ? std::string() : slurp_and_remove(out_file);
  run.err = slurp_and_remove(err_file);
  return run;
}

}  // namespace

BinaryRun run_binary(const fs::path& work_dir, const std::vector<std::string>& arguments,
                     const std::optional<fs::path>& out_path) {
  if (!out_path) return run_with_output(work_dir, arguments, std::nullopt);
  return run_with_output(work_dir, arguments, Output{*out_path});
}

BinaryRun run_binary_with_failing_stdout(const fs::path& work_dir,
                                         const std::vector<std::string>& arguments) {
#ifndef _WIN32
  if (fs::exists("/dev/full")) return run_binary(work_dir, arguments, fs::path("/dev/full"));
#endif
  TempDir holder;
  return run_with_output(work_dir, arguments, Output{holder / "stdout", false});
}

#ifndef _WIN32
int start_binary(const fs::path& work_dir, const std::vector<std::string>& arguments) {
  const std::vector<std::string> command = converter_command(arguments);
  std::fflush(nullptr);  // a child must not write out what the parent has buffered
  pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    redirect_standard_files(null, null, null);
    execute_in(work_dir, command);
  }
  return child;
}

int wait_binary(int pid) { return exit_status_of(pid); }

BinaryRun run_binary_with_memory_limit(const fs::path& work_dir, const std::vector<std::string>& arguments,
                                       std::uint64_t bytes) {
  const std::vector<std::string> command = converter_command(arguments);
  TempDir holder;
  const fs::path out_file = holder / "stdout";
  const fs::path err_file = holder / "stderr";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    redirect_standard_files(open("/dev/null", O_RDONLY),
                            open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                            open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    execute_in(work_dir, command);
  }
  BinaryRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    run.status =
        WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
  }
  run.out = read_file(out_file).value_or("");
  run.err = read_file(err_file).value_or("");
  return run;
}

int wait_binary_as_shell(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BinaryRun run_binary_into_closed_pipe(const fs::path& work_dir, const std::vector<std::string>& arguments) {
  const std::vector<std::string> command = converter_command(arguments);
  int ends[2];
  BinaryRun run;
  if (pipe(ends) != 0) return run;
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
  run.status = exit_status_of(child);
  run.err = read_file(err_file).value_or("");
  return run;
}

BinaryRun run_binary_in_terminal(const fs::path& work_dir, const std::vector<std::string>& arguments,
                                 const std::string& locale) {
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
  char buffer[4096];
  for (;;) {
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has closed its side
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  run.status = exit_status_of(child);
  return run;
}
#endif  // _WIN32

fs::path examples_dir() { return fs::path(TOLMERE_EXAMPLES); }

std::string as_console_output(std::string_view text) {
#ifdef _WIN32
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown.push_back('\r');
    shown.push_back(c);
  }
  return shown;
#else
  return std::string(text);
#endif
}

}  // namespace tolmere::testing
