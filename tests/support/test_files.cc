#include "support/test_files.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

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
    fs::path candidate = fs::temp_directory_path() /
                         ("tolmere-test-" + std::to_string(getpid()) + "-" +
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

}  // namespace

BinaryRun run_binary(const fs::path& work_dir, const std::vector<std::string>& arguments,
                     const std::optional<fs::path>& out_path) {
  static std::atomic<unsigned> counter{0};
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  const fs::path out_file = fs::temp_directory_path() / ("tolmere-out-" + tag);
  const fs::path err_file = fs::temp_directory_path() / ("tolmere-err-" + tag);

  std::vector<std::string> command;
  if (const char* launcher = std::getenv("TOLMERE_LAUNCHER"); launcher != nullptr && *launcher) {
    command.emplace_back(launcher);
  }
  command.emplace_back(TOLMERE_BINARY);
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string out_target = out_path ? out_path->string() : out_file.string();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  BinaryRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = out_path ? std::string() : slurp_and_remove(out_file);
  run.err = slurp_and_remove(err_file);
  return run;
}

int start_binary(const fs::path& work_dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {TOLMERE_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

int wait_binary(int pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

BinaryRun run_binary_in_terminal(const fs::path& work_dir, const std::vector<std::string>& arguments,
                                 const std::string& locale) {
  std::vector<std::string> command = {TOLMERE_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  // A raw terminal, so that its line discipline passes the bytes unchanged.
  struct termios raw {};
  cfmakeraw(&raw);
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
  if (child == 0) {
    if (chdir(work_dir.c_str()) != 0) _exit(126);
    setenv("LC_ALL", locale.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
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
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

fs::path examples_dir() { return fs::path(TOLMERE_EXAMPLES); }

}  // namespace tolmere::testing
