// Another process that holds the host's lock on a directory, for the tests of
// a lock already held. Started and ended the host's way, in
// host_process_posix.cc or host_process_windows.cc.
#ifndef TOLMERE_TESTS_SUPPORT_LOCK_HOLDER_H_
#define TOLMERE_TESTS_SUPPORT_LOCK_HOLDER_H_

#include <cstdint>
#include <filesystem>

namespace tolmere::testing {

// Starts a process that locks `dir` through the host file system and keeps
// the lock until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& dir);
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // True once the holder has the lock.
  bool ready() const { return ready_; }

  // Ends the holder at once, giving it no chance to let go of anything
  // itself, and waits until it is gone.
  void kill();

 private:
  bool started_ = false;
  bool ready_ = false;
  std::intptr_t process_ = -1;  // the host's handle or id of the holder
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_LOCK_HOLDER_H_
