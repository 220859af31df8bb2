// A file system that lives in another directory than the process.
#ifndef TOLMERE_TESTS_SUPPORT_ROOTED_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_ROOTED_FILE_SYSTEM_H_

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/file_system.h"

namespace tolmere::testing {

// Another file system (the host's by default) that reports a working
// directory of the caller's choosing, or none. Tests and fuzz targets use it
// to run a whole conversion in a directory of their own without changing the
// process's working directory.
class RootedFileSystem : public FileSystemWrapper {
 public:
  explicit RootedFileSystem(std::optional<std::filesystem::path> work_dir,
                            FileSystem& host = host_file_system())
      : FileSystemWrapper(host), work_dir_(std::move(work_dir)) {}

  HostResult<std::filesystem::path> current_directory() override {
    if (!work_dir_) return HostStatus::failure(ENOENT);
    return *work_dir_;
  }
  // The working directory reported is not the process's: it is opened by
  // its path.
  Opened<Directory> open_working_directory(const std::filesystem::path& shown) override {
    return open_directory(shown);
  }

 private:
  std::optional<std::filesystem::path> work_dir_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_ROOTED_FILE_SYSTEM_H_
