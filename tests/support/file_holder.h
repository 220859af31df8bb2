// Another Windows program that holds a file open as a web server, an editor
// or a virus scanner does: for reading and writing, without delete sharing,
// so that the file can be neither replaced, renamed nor removed meanwhile.
// Windows only, in host_process_windows.cc.
#ifndef TOLMERE_TESTS_SUPPORT_FILE_HOLDER_H_
#define TOLMERE_TESTS_SUPPORT_FILE_HOLDER_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolmere::testing {

// When a holder's `hold` begins, for a file in a board directory.
enum class HoldFrom {
  kStart,           // as soon as it has the file open
  kRenamesDecided,  // once the run's journal there (read by the product's own reader) says
                    // that the renames are decided: the run's next call is the rename
                    // over count.cgi
  kCountReplaced,   // once count.cgi there is no longer the file it was when the holder
                    // started: the run's next call is the rename over index.cgi
};

// Starts a process that opens the file at `path` and lets go of it `hold`
// after the moment `from` says (a negative `hold`: only when it is killed).
// A holder that waits for a moment and does not see it within 30 s lets go
// then, without its record.
class FileHolder {
 public:
  FileHolder(const std::filesystem::path& path, std::chrono::milliseconds hold,
             HoldFrom from = HoldFrom::kStart);
  ~FileHolder() { kill(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // True once the holder has the file open.
  bool ready() const { return ready_; }

  // The holder's own record: true when it saw the moment it waited for while
  // it still held the file, so that the run's call right after that moment
  // found the file held (unless the run then stood still for all of
  // `hold`). False for a holder of HoldFrom::kStart.
  bool saw_its_moment_while_holding() const;

  // Ends the holder, if it is still there, and waits until it is gone.
  void kill();

 private:
  bool started_ = false;
  bool ready_ = false;
  std::intptr_t process_ = -1;
  std::filesystem::path record_;
};

// Starts a process that watches the directory `dir`, as a virus scanner
// does, and opens each new file there whose name matches `pattern` (with
// the wildcards of a Windows directory search) the moment it sees it, for
// `hold`, without delete sharing. Files already there when it starts are
// left alone.
class FileScanner {
 public:
  FileScanner(const std::filesystem::path& dir, const std::wstring& pattern, std::chrono::milliseconds hold);
  ~FileScanner() { kill(); }
  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  // True once the scanner watches the directory.
  bool ready() const { return ready_; }

  // Ends the scanner, if it is still there, and waits until it is gone.
  void kill();

  // The names of the files it held, in the order it opened them.
  std::vector<std::string> held() const;

 private:
  bool started_ = false;
  bool ready_ = false;
  std::intptr_t process_ = -1;
  std::filesystem::path log_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_FILE_HOLDER_H_
