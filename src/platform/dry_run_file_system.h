// A file system that reads the host's and changes nothing: for a dry run.
#ifndef TOLMERE_PLATFORM_DRY_RUN_FILE_SYSTEM_H_
#define TOLMERE_PLATFORM_DRY_RUN_FILE_SYSTEM_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tolmere {

// Every query and read goes to the real file system; every change is only
// pretended. A file that is "created" gets a name that the queries report as
// taken from then on, and a stream that takes any bytes; renames, removals,
// attribute copies, flushes and directory creation report success and do
// nothing. The lock is taken for real, so a dry run finds a run in progress,
// and it leaves nothing behind when it is released. A run driven through this
// file system makes every decision the real run would make, as long as the
// host would grant the changes it asks for.
class DryRunFileSystem final : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

  std::unique_ptr<InputFile> open_read(const std::filesystem::path& path) override;
  CreatedFile create_exclusive(const std::filesystem::path& path) override;
  bool can_open_for_writing(const std::filesystem::path& path) override;
  bool copy_attributes(const std::filesystem::path& like, const std::filesystem::path& path) override;
  bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool sync_directory(const std::filesystem::path& dir) override;
  bool remove(const std::filesystem::path& path) override;
  bool entry_exists(const std::filesystem::path& path) override;
  void create_directory(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> current_directory() override;
  std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path) override;
  EntryKind entry_kind(const std::filesystem::path& path) override;
  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) override;
  LockResult lock_directory(const std::filesystem::path& dir) override;
  bool sync_file_system(const std::filesystem::path& dir) override;
  std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& dir) override;

 private:
  FileSystem& real_;
  std::set<std::filesystem::path> pretended_;  // names "created" so far
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_DRY_RUN_FILE_SYSTEM_H_
