// Helpers for tests that touch real files or run the built binary.
#ifndef TOLMERE_TESTS_SUPPORT_TEST_FILES_H_
#define TOLMERE_TESTS_SUPPORT_TEST_FILES_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "support/rooted_file_system.h"

namespace tolmere::testing {

// A fresh empty directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` as they are.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The bytes of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Every entry under `dir`, sorted, for comparing a tree before and after:
// "name: bytes" for a file, "name -> target" for a symbolic link, "name/"
// for anything else, names relative to `dir` with forward slashes.
std::vector<std::string> tree_of(const std::filesystem::path& dir);

// tree_of(dir) without the run's own lock file and hidden directory (with
// what it holds), which a run may leave where it otherwise leaves a board
// directory as it was.
std::vector<std::string> board_tree_of(const std::filesystem::path& dir);
// The same of a tree as tree_of gives it (one in memory, say).
std::vector<std::string> board_tree_from(std::vector<std::string> tree);

// tree_of(dir) with the run tags that name the old board files a run keeps
// for an undo, in its hidden directory, and the identities its undo record
// holds left out: ".tolmere/index.cgi.<run>" and ".tolmere/count.cgi.<run>"
// with the file's content, and ".tolmere/undo: <record>". Two runs alike
// give the same settled tree.
std::vector<std::string> settled_tree_of(const std::filesystem::path& dir);

// A board directory as a run left it: board_tree_of without the export's
// entry, and the export's bytes ("<missing>" when it cannot be read).
struct BoardAndExport {
  std::vector<std::string> board;
  std::string exported;
};
BoardAndExport board_and_export(const std::filesystem::path& dir,
                                std::string_view export_name = "export.asc");

// The names of the entries in `dir`, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// What a run of the built binary left behind.
struct BinaryRun {
  int status = -1;  // the exit status, 0 to 255; -1 when it did not exit normally
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs the built converter in `work_dir` with `arguments`, standard input
// empty. `out_path`, when given, names a file to take standard output
// instead of a capture (such as /dev/full).
BinaryRun run_binary(const std::filesystem::path& work_dir, const std::vector<std::string>& arguments,
                     const std::optional<std::filesystem::path>& out_path = std::nullopt);

// Runs the built converter like run_binary, with a standard output that
// refuses every write: /dev/full where the host has one, else a file opened
// for reading only (Windows has no /dev/full).
BinaryRun run_binary_with_failing_stdout(const std::filesystem::path& work_dir,
                                         const std::vector<std::string>& arguments);

// Under Wine, a Unix symbolic link at `link` to `target` (the link's text,
// relative to the link's directory), removed again with this object: Wine
// follows such links, but its CreateSymbolicLinkW makes none and it cannot
// remove one whose target is gone. Windows only.
class UnixSymlink {
 public:
  UnixSymlink(std::string_view target, const std::filesystem::path& link);
  ~UnixSymlink();
  UnixSymlink(const UnixSymlink&) = delete;
  UnixSymlink& operator=(const UnixSymlink&) = delete;

  // False when no link could be made (not under Wine, say).
  bool made() const { return made_; }

  // The link's text now; nothing when `link` is no symbolic link.
  std::optional<std::string> text() const;

 private:
  std::string unix_path_;
  bool made_ = false;
};

// Runs the built converter like run_binary, with arguments given as UTF-16
// words, whatever the ANSI code page can hold. Windows only.
BinaryRun run_binary_wide(const std::filesystem::path& work_dir, const std::vector<std::wstring>& arguments);

// Runs the lines of `body` as a batch file through `cmd /c` in `work_dir`,
// with %TOLMERE% set to the built converter (quoted); with `failing_stdout`
// the batch file's standard output refuses every write. The status is the
// batch file's. Windows only.
BinaryRun run_batch_file(const std::filesystem::path& work_dir, std::string_view body, bool failing_stdout);

// Starts the built converter in `work_dir` with `arguments` and its output
// thrown away, and returns at once with its process id. POSIX hosts only.
int start_binary(const std::filesystem::path& work_dir, const std::vector<std::string>& arguments);

// Waits for the process started by start_binary; returns its exit status, or
// -1 when it did not exit normally (it was killed, say).
int wait_binary(int pid);

// Runs the built converter like run_binary with its address space limited to
// `bytes` (as `ulimit -v` does). The status is that of wait_binary_as_shell.
// POSIX hosts only.
BinaryRun run_binary_with_memory_limit(const std::filesystem::path& work_dir,
                                       const std::vector<std::string>& arguments, std::uint64_t bytes);

// Waits for the process started by start_binary and returns its status as a
// POSIX shell shows it: the exit status, or 128 + n when signal n ended it.
int wait_binary_as_shell(int pid);

// Runs the built converter like run_binary, with a standard output that is a
// pipe whose reading end is already closed. POSIX hosts only.
BinaryRun run_binary_into_closed_pipe(const std::filesystem::path& work_dir,
                                      const std::vector<std::string>& arguments);

// Runs the built converter in `work_dir` on a pseudo-terminal, with LC_ALL
// set to `locale`, and returns what it showed there. The terminal is read
// only `read_after` after the run's first output showed there: until then a
// run that writes more than the terminal holds waits for it, however long
// the run took to start. POSIX hosts only.
BinaryRun run_binary_in_terminal(const std::filesystem::path& work_dir,
                                 const std::vector<std::string>& arguments, const std::string& locale,
                                 std::chrono::milliseconds read_after = std::chrono::milliseconds(0));

// Runs the built converter like run_binary, with a standard output that is a
// pipe read only `read_after` after the run's first output came through it
// (a run that writes more than the pipe holds waits for it, however long it
// took to start), and returns what came through. POSIX hosts only.
BinaryRun run_binary_into_slow_pipe(const std::filesystem::path& work_dir,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds read_after);

// Console text as the built converter writes it to a file or pipe: on
// Windows, whose console streams are in text mode, every LF as CR LF.
std::string as_console_output(std::string_view text);

// The bundled examples directory.
std::filesystem::path examples_dir();

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_TEST_FILES_H_
