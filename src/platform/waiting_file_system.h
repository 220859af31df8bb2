// Waiting out another program that holds a file: on Windows a web server, an
// editor or a virus scanner that has a board file open without delete
// sharing makes a rename, a removal or an open of it fail for a moment.
#ifndef TOLMERE_PLATFORM_WAITING_FILE_SYSTEM_H_
#define TOLMERE_PLATFORM_WAITING_FILE_SYSTEM_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace tolmere {

// True when `failure`, the refusal of a call on the entry at `path`, means
// that another program holds the file: on Windows ERROR_SHARING_VIOLATION,
// ERROR_LOCK_VIOLATION, and ERROR_ACCESS_DENIED while the entry exists and is
// neither read-only nor a directory. Never on POSIX hosts, whose calls do
// not fail for another program's open file.
bool held_by_another_program(const HostStatus& failure, const std::filesystem::path& path);

// The same for a rename over the entry at `path`. A read-only target is no
// reason for a refusal there, since the host clears the attribute just
// before the rename (and puts it back at once when the rename fails): on
// Windows ERROR_ACCESS_DENIED counts while the entry exists and is no
// directory, read-only or not.
bool replacement_held_by_another_program(const HostStatus& failure, const std::filesystem::path& path);

// Sleeps for `delay`.
void sleep_for(std::chrono::milliseconds delay);

// How long to wait, and how.
struct WaitPolicy {
  // Whether a refusal is worth waiting out.
  std::function<bool(const HostStatus& failure, const std::filesystem::path& path)> held =
      held_by_another_program;
  // The same for a rename over the file at `path`.
  std::function<bool(const HostStatus& failure, const std::filesystem::path& path)> replacement_held =
      replacement_held_by_another_program;
  // Waits that long; tests put in one that only counts.
  std::function<void(std::chrono::milliseconds)> sleep = sleep_for;
  // The delays grow from 1 ms, doubling up to `longest`, until they add up
  // to `budget` for one call.
  std::chrono::milliseconds budget{2000};
  std::chrono::milliseconds longest{250};
};

// Passes every call on to another file system, and calls again, after a
// growing delay, those on a named file (opening, creating, renaming, linking,
// removing) that another program held. A failure of another kind is
// returned at once, and so is one that outlasts the budget, as the target's
// refusal_after_wait tells it (on Windows, a holder's sharing violation
// rather than the ambiguous ERROR_ACCESS_DENIED): the caller reports it as
// any failure. The board's lock is never waited for.
class WaitingFileSystem final : public FileSystemWrapper {
 public:
  explicit WaitingFileSystem(FileSystem& target, WaitPolicy policy = WaitPolicy())
      : FileSystemWrapper(target), policy_(std::move(policy)) {}

  Opened<InputFile> open_read(Directory& dir, std::string_view name) override;
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override;
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override;
  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override;
  HostStatus remove(Directory& dir, std::string_view name) override;

 private:
  // Makes `call` until it succeeds, fails for another reason than a holder
  // of the entry `name` in `dir` (as `held` decides), or the budget is spent.
  template <typename Held, typename Call>
  auto waiting(const Held& held, Directory& dir, std::string_view name, Call call);

  WaitPolicy policy_;
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_WAITING_FILE_SYSTEM_H_
