#include <process.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "support/host_process.h"
#include "support/lock_holder.h"
#include "support/test_files.h"

namespace tolmere::testing {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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

int current_process_id() { return _getpid(); }

std::optional<fs::path> full_device() { return std::nullopt; }

// The console streams are in text mode: every LF goes out as CR LF.
std::string as_console_output(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown.push_back('\r');
    shown.push_back(c);
  }
  return shown;
}

// Started by LockHolder with TOLMERE_LOCK_HOLDER naming a directory, the test
// program does nothing but lock that directory, create `ready` beside the
// lock, and wait to be killed. This runs before main, so before any test.
[[maybe_unused]] const bool kLockHolder = [] {
  const wchar_t* dir = _wgetenv(L"TOLMERE_LOCK_HOLDER");
  if (dir == nullptr) return false;
  std::unique_ptr<Directory> board = host_file_system().open_directory(fs::path(dir)).handle;
  if (!board) std::_Exit(1);
  static LockResult held = host_file_system().lock_board(*board, LockMode::kHold);
  if (held.outcome != LockOutcome::kLocked) std::_Exit(1);
  write_file(fs::path(dir) / "ready", "");
  for (;;) Sleep(INFINITE);
}();

// The test program itself, started again as the holder.
LockHolder::LockHolder(const fs::path& dir) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  SetEnvironmentVariableW(L"TOLMERE_LOCK_HOLDER", dir.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  std::wstring command_line = L"holder";
  started_ = CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &child) != 0;
  SetEnvironmentVariableW(L"TOLMERE_LOCK_HOLDER", nullptr);
  if (!started_) return;
  CloseHandle(child.hThread);
  process_ = reinterpret_cast<std::intptr_t>(child.hProcess);
  // Ready when the holder has made its file, or never if it has exited.
  for (int i = 0; i < 3000 && !fs::exists(dir / "ready"); ++i) {
    if (WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  ready_ = fs::exists(dir / "ready");
}

void LockHolder::kill() {
  if (!started_) return;
  started_ = false;
  const HANDLE child = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(child, 9);
  WaitForSingleObject(child, INFINITE);
  CloseHandle(child);
}

}  // namespace tolmere::testing
