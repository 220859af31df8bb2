#include <process.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/board_files.h"
#include "board/journal_writer.h"
#include "board/run_journal.h"
#include "platform/file_system.h"
#include "support/file_holder.h"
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

// The exit code as the converter gave it, 0 to 255. Anything larger, such as
// the 4294967295 of exit(-1), which a batch file's `if errorlevel 1` takes
// for a success, or the exception code of a crash, is no exit.
int exit_status(DWORD code) {
  if (code <= 0xff) return static_cast<int>(code);
  return -1;
}

// The converter's full path, as a Windows program names it.
fs::path converter_path() { return fs::absolute(fs::path(TOLMERE_BINARY)); }

// Runs `command_line` as a Windows process of its own in `work_dir` (under
// Wine that is a Windows process as well, so no launcher is needed) and
// returns its exit status. The program is the command line's first word,
// looked up as Windows does.
int start_command_and_wait(const fs::path& work_dir, std::wstring command_line, const Output& out_target,
                           const fs::path& err_file) {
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
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, work_dir.c_str(),
                       &startup, &child)) {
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

// Starts the converter with the UTF-16 words `arguments`.
int start_wide_and_wait(const fs::path& work_dir, const std::vector<std::wstring>& arguments,
                        const Output& out_target, const fs::path& err_file) {
  std::wstring command_line = quoted_word(converter_path().native());
  for (const std::wstring& word : arguments) {
    command_line += L' ';
    command_line += quoted_word(word);
  }
  return start_command_and_wait(work_dir, std::move(command_line), out_target, err_file);
}

// The Unix name of a Windows path, from Wine's own kernel32 export; empty
// when not under Wine.
std::string unix_name(const fs::path& path) {
  using UnixName = char* (*)(const wchar_t*);
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (found == nullptr) return {};
  char* name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(found))(fs::absolute(path).c_str());
  if (name == nullptr) return {};
  std::string copy(name);
  HeapFree(GetProcessHeap(), 0, name);
  return copy;
}

// A Linux system call with up to three arguments, made from the 32-bit
// process Wine runs a Windows program in.
long linux_call(long number, const void* first, void* second, long third) {
  long result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second), "d"(third) : "memory");
  return result;
}

constexpr long kLinuxUnlink = 10;
constexpr long kLinuxSymlink = 83;
constexpr long kLinuxReadlink = 85;

}  // namespace

// The arguments are taken as bytes in the ANSI code page, as a command line
// typed on a console of that code page.
int start_and_wait(const fs::path& work_dir, const std::vector<std::string>& arguments,
                   const Output& out_target, const fs::path& err_file) {
  std::vector<std::wstring> wide;
  for (const std::string& word : arguments) wide.push_back(path_from_bytes(word).native());
  return start_wide_and_wait(work_dir, wide, out_target, err_file);
}

UnixSymlink::UnixSymlink(std::string_view target, const fs::path& link) : unix_path_(unix_name(link)) {
  const std::string text(target);
  made_ = !unix_path_.empty() && linux_call(kLinuxSymlink, text.c_str(), unix_path_.data(), 0) == 0;
}

UnixSymlink::~UnixSymlink() {
  if (made_) linux_call(kLinuxUnlink, unix_path_.c_str(), nullptr, 0);
}

std::optional<std::string> UnixSymlink::text() const {
  if (!made_) return std::nullopt;
  char text[4096];
  const long length = linux_call(kLinuxReadlink, unix_path_.c_str(), text, sizeof(text));
  if (length < 0) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

BinaryRun run_binary_wide(const fs::path& work_dir, const std::vector<std::wstring>& arguments) {
  TempDir holder;
  const Output out{holder / "stdout"};
  BinaryRun run;
  run.status = start_wide_and_wait(work_dir, arguments, out, holder / "stderr");
  run.out = slurp_and_remove(out.path);
  run.err = slurp_and_remove(holder / "stderr");
  return run;
}

BinaryRun run_batch_file(const fs::path& work_dir, std::string_view body, bool failing_stdout) {
  TempDir holder;
  const fs::path script = holder / "run.bat";
  std::string text = "@echo off\r\nset TOLMERE=\"" + path_bytes(converter_path()) + "\"\r\n";
  for (char c : body) {
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
  write_file(script, text);
  const Output out{holder / "stdout", !failing_stdout};
  BinaryRun run;
  run.status =
      start_command_and_wait(work_dir, L"cmd.exe /c " + quoted_word(script.native()), out, holder / "stderr");
  if (!failing_stdout) run.out = slurp_and_remove(out.path);
  run.err = slurp_and_remove(holder / "stderr");
  return run;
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

namespace {

// Opens the file at `path` as another program holds it: for reading and
// writing, or for reading alone where it may not be written (a read-only
// file), sharing both but not its deletion.
HANDLE hold_file(const wchar_t* path) {
  for (DWORD access : {GENERIC_READ | GENERIC_WRITE, static_cast<DWORD>(GENERIC_READ)}) {
    HANDLE held = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held != INVALID_HANDLE_VALUE) return held;
  }
  return INVALID_HANDLE_VALUE;
}

// A word of the environment that the holders are started with.
DWORD hold_milliseconds() {
  const long hold = std::wcstol(_wgetenv(L"TOLMERE_HOLD_MS"), nullptr, 10);
  return hold < 0 ? INFINITE : static_cast<DWORD>(hold);
}

}  // namespace

namespace {

// Whether the journal of a run in the board directory `dir` says, whole,
// that the run's renames are decided.
bool renames_decided(const fs::path& dir) {
  const std::optional<std::string> bytes =
      read_file(dir / std::string(kHiddenDirName) / std::string(kJournalName));
  RunJournal journal;
  return bytes && parse_journal(*bytes, journal) == JournalOutcome::kWhole &&
         journal.stage >= RunStage::kRenaming && journal.stage != RunStage::kFinished;
}

// Waits, holding the file, for the moment TOLMERE_HOLD_FROM names ("decided"
// or "count", see HoldFrom) in the board directory `dir`, 30 s at most;
// true when it came.
bool wait_for_moment(const fs::path& dir) {
  const wchar_t* from = _wgetenv(L"TOLMERE_HOLD_FROM");
  if (from == nullptr) return false;
  const std::wstring moment = from;
  const std::optional<std::string> count_before = read_file(dir / "count.cgi");
  // count.cgi replaced: read, and other than it was (a read that fails, in
  // the middle of the rename say, tells nothing).
  const auto count_replaced = [&] {
    const std::optional<std::string> now = read_file(dir / "count.cgi");
    return count_before && now && *now != *count_before;
  };
  for (int i = 0; i < 6000; ++i) {
    if (moment == L"decided" ? renames_decided(dir) : count_replaced()) return true;
    Sleep(5);
  }
  return false;
}

}  // namespace

// Started by FileHolder with TOLMERE_FILE_HOLDER naming a file, the test
// program opens that file without delete sharing, creates the file named by
// TOLMERE_HOLDER_READY, waits for the moment TOLMERE_HOLD_FROM names, if any
// (and, once it came, writes the file TOLMERE_HOLDER_RECORD: its own record
// that it still held the file then), holds the file for TOLMERE_HOLD_MS
// milliseconds more (or until killed, for a negative number) and exits.
[[maybe_unused]] const bool kFileHolder = [] {
  const wchar_t* path = _wgetenv(L"TOLMERE_FILE_HOLDER");
  if (path == nullptr) return false;
  HANDLE held = hold_file(path);
  if (held == INVALID_HANDLE_VALUE) std::_Exit(1);
  write_file(fs::path(_wgetenv(L"TOLMERE_HOLDER_READY")), "");
  if (wait_for_moment(fs::path(path).parent_path())) {
    write_file(fs::path(_wgetenv(L"TOLMERE_HOLDER_RECORD")), "held at its moment\n");
  }
  Sleep(hold_milliseconds());
  CloseHandle(held);
  std::_Exit(0);
}();

// Started by FileScanner with TOLMERE_FILE_SCANNER naming a directory, the
// test program notes the files there that match TOLMERE_SCAN_PATTERN,
// creates the file named by TOLMERE_HOLDER_READY and then, until killed,
// lists the directory again and again and holds each new matching file for
// TOLMERE_HOLD_MS milliseconds from the moment it shows, writing its name
// and a line feed to the file TOLMERE_SCAN_LOG as it opens it.
[[maybe_unused]] const bool kFileScanner = [] {
  const wchar_t* dir = _wgetenv(L"TOLMERE_FILE_SCANNER");
  if (dir == nullptr) return false;
  const std::wstring search = std::wstring(dir) + L"\\" + _wgetenv(L"TOLMERE_SCAN_PATTERN");
  const DWORD hold = hold_milliseconds();
  HANDLE log = CreateFileW(_wgetenv(L"TOLMERE_SCAN_LOG"), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) std::_Exit(1);
  struct Held {
    HANDLE handle;
    ULONGLONG until;
  };
  std::vector<Held> holding;
  std::set<std::wstring> seen;
  for (bool first = true;; first = false) {
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(search.c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (!seen.insert(name).second || first) continue;
        HANDLE held = hold_file((std::wstring(dir) + L"\\" + name).c_str());
        if (held == INVALID_HANDLE_VALUE) continue;  // gone already
        holding.push_back({held, GetTickCount64() + hold});
        const std::string line = path_bytes(fs::path(name)) + "\n";
        DWORD wrote = 0;
        WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
      } while (FindNextFileW(listing, &found));
      FindClose(listing);
    }
    if (first) write_file(fs::path(_wgetenv(L"TOLMERE_HOLDER_READY")), "");
    const ULONGLONG now = GetTickCount64();
    std::erase_if(holding, [now](const Held& held) {
      if (held.until > now) return false;
      CloseHandle(held.handle);
      return true;
    });
  }
}();

namespace {

// Starts the test program itself again, with `name` set to `value` in its
// environment, as a holder.
HANDLE start_holder(const wchar_t* name, const fs::path& value) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  SetEnvironmentVariableW(name, value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  std::wstring command_line = L"holder";
  const bool started = CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child) != 0;
  SetEnvironmentVariableW(name, nullptr);
  if (!started) return nullptr;
  CloseHandle(child.hThread);
  return child.hProcess;
}

// Waits until the holder has made `ready`, or has exited without it.
bool wait_until_ready(HANDLE child, const fs::path& ready) {
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i) {
    if (WaitForSingleObject(child, 10) == WAIT_OBJECT_0) break;
  }
  return fs::exists(ready);
}

void end_holder(HANDLE child) {
  TerminateProcess(child, 9);
  WaitForSingleObject(child, INFINITE);
  CloseHandle(child);
}

}  // namespace

FileHolder::FileHolder(const fs::path& path, std::chrono::milliseconds hold, HoldFrom from) {
  static TempDir markers;
  static int count = 0;
  const std::string number = std::to_string(++count);
  const fs::path ready = markers / ("ready-" + number);
  record_ = markers / ("record-" + number);
  SetEnvironmentVariableW(L"TOLMERE_HOLDER_READY", ready.c_str());
  SetEnvironmentVariableW(L"TOLMERE_HOLDER_RECORD", record_.c_str());
  SetEnvironmentVariableW(L"TOLMERE_HOLD_MS", std::to_wstring(hold.count()).c_str());
  SetEnvironmentVariableW(L"TOLMERE_HOLD_FROM", from == HoldFrom::kRenamesDecided  ? L"decided"
                                                : from == HoldFrom::kCountReplaced ? L"count"
                                                                                   : nullptr);
  HANDLE child = start_holder(L"TOLMERE_FILE_HOLDER", fs::absolute(path));
  for (const wchar_t* name :
       {L"TOLMERE_HOLDER_READY", L"TOLMERE_HOLDER_RECORD", L"TOLMERE_HOLD_MS", L"TOLMERE_HOLD_FROM"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
  if (child == nullptr) return;
  started_ = true;
  process_ = reinterpret_cast<std::intptr_t>(child);
  ready_ = wait_until_ready(child, ready);
}

void FileHolder::kill() {
  if (!started_) return;
  started_ = false;
  end_holder(reinterpret_cast<HANDLE>(process_));
}

bool FileHolder::saw_its_moment_while_holding() const { return fs::exists(record_); }

FileScanner::FileScanner(const fs::path& dir, const std::wstring& pattern, std::chrono::milliseconds hold) {
  static TempDir markers;
  static int count = 0;
  const std::string number = std::to_string(++count);
  const fs::path ready = markers / ("scanning-" + number);
  log_ = markers / ("held-" + number);
  SetEnvironmentVariableW(L"TOLMERE_HOLDER_READY", ready.c_str());
  SetEnvironmentVariableW(L"TOLMERE_HOLD_MS", std::to_wstring(hold.count()).c_str());
  SetEnvironmentVariableW(L"TOLMERE_SCAN_PATTERN", pattern.c_str());
  SetEnvironmentVariableW(L"TOLMERE_SCAN_LOG", log_.c_str());
  HANDLE child = start_holder(L"TOLMERE_FILE_SCANNER", fs::absolute(dir));
  for (const wchar_t* name :
       {L"TOLMERE_HOLDER_READY", L"TOLMERE_HOLD_MS", L"TOLMERE_SCAN_PATTERN", L"TOLMERE_SCAN_LOG"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
  if (child == nullptr) return;
  started_ = true;
  process_ = reinterpret_cast<std::intptr_t>(child);
  ready_ = wait_until_ready(child, ready);
}

void FileScanner::kill() {
  if (!started_) return;
  started_ = false;
  end_holder(reinterpret_cast<HANDLE>(process_));
}

std::vector<std::string> FileScanner::held() const {
  std::vector<std::string> names;
  const std::string text = read_file(log_).value_or("");
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(text.substr(start, end - start));
  }
  return names;
}

// The test program itself, started again as the holder.
LockHolder::LockHolder(const fs::path& dir) {
  HANDLE child = start_holder(L"TOLMERE_LOCK_HOLDER", dir);
  if (child == nullptr) return;
  started_ = true;
  process_ = reinterpret_cast<std::intptr_t>(child);
  ready_ = wait_until_ready(child, dir / "ready");
}

void LockHolder::kill() {
  if (!started_) return;
  started_ = false;
  end_holder(reinterpret_cast<HANDLE>(process_));
}

}  // namespace tolmere::testing
