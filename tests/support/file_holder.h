// Another Windows program that holds a file open as a web server, an editor
// or a virus scanner does: for reading and writing, without delete sharing,
// so that the file can be neither replaced, renamed nor removed meanwhile.
// Windows only, in host_process_windows.cc.
#ifndef TOLMERE_TESTS_SUPPORT_FILE_HOLDER_H_
#define TOLMERE_TESTS_SUPPORT_FILE_HOLDER_H_

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace tolmere::testing {

// Starts a process that opens the file at `path` and lets go of it after
// `hold` (a negative `hold`: only when it is killed).
class FileHolder {
 public:
  FileHolder(const std::filesystem::path& path, std::chrono::milliseconds hold);
  ~FileHolder() { kill(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // True once the holder has the file open.
  bool ready() const { return ready_; }

  // Ends the holder, if it is still there, and waits until it is gone.
  void kill();

 private:
  bool started_ = false;
  bool ready_ = false;
  std::intptr_t process_ = -1;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_FILE_HOLDER_H_
