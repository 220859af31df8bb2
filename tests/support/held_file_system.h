// A file system that refuses calls on chosen files as Windows does while
// another program holds them open: with a sharing violation, a given number
// of times, and then lets them through. With a WaitPolicy that only counts
// (held_files_policy), a run shows what waiting out a holder does without
// waiting at all. The fault sweep (tests/run/fault_injection_test.cc) puts
// one under every rename and removal of the undoing of a failed run; any
// other sequence of calls, the recovery of an interrupted run or an undo,
// meets a holder at each of its calls the same way, with nth_calls and
// call_key picking the call.
#ifndef TOLMERE_TESTS_SUPPORT_HELD_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_HELD_FILE_SYSTEM_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/waiting_file_system.h"
#include "support/faulty_file_system.h"

namespace tolmere::testing {

// The code a held file's refusal carries: ERROR_SHARING_VIOLATION's number.
inline constexpr int kHeldError = 32;

class HeldFileSystem final : public FileSystemWrapper {
 public:
  // Which calls meet the holder: the operation and a path it names (for a
  // rename or a link, each of its two paths is asked).
  using Which = std::function<bool(Op, const std::filesystem::path&)>;

  using FileSystemWrapper::FileSystemWrapper;

  // Refuses the next `times` calls for which `which` says true (a negative
  // `times`: every one, a holder that never lets go).
  void hold(Which which, int times) {
    which_ = std::move(which);
    left_ = times;
  }
  // Every refused call, as "op path".
  const std::vector<std::string>& refused() const { return refused_; }

  Opened<InputFile> open_read(Directory& dir, std::string_view name) override;
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override;
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override;
  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override;
  HostStatus remove(Directory& dir, std::string_view name) override;

 private:
  // True when the call is to be refused; counts it.
  bool held(Op op, const std::filesystem::path& path, const std::filesystem::path& other = {});

  Which which_;
  int left_ = 0;
  std::vector<std::string> refused_;
};

// Says true for the calls number `first` to `first + times - 1` (counting
// from 0) of those for which `which` says true: one call of a run that meets
// a holder who lets go after `times` refusals, the calls like it before it
// passing. The first retries of that call count among them.
HeldFileSystem::Which nth_calls(HeldFileSystem::Which which, int first, int times);

// A call as the same call of another run in another board directory names
// it: the operation and its path relative to `root`, every temporary file's
// name as "<temporary>".
std::string call_key(std::string_view op, const std::filesystem::path& path,
                     const std::filesystem::path& root);

// A policy that waits out kHeldError refusals and records each delay in
// `slept` instead of sleeping.
WaitPolicy held_files_policy(std::vector<std::chrono::milliseconds>& slept);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_HELD_FILE_SYSTEM_H_
