// A file system that lives in another directory than the process.
#ifndef TOLMERE_TESTS_SUPPORT_ROOTED_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_ROOTED_FILE_SYSTEM_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tolmere::testing {

// Another file system (the host's by default) that reports a working
// directory of the caller's choosing, or none. Tests and fuzz targets use it
// to run a whole conversion in a directory of their own without changing the
// process's working directory.
class RootedFileSystem : public FileSystem {
 public:
  explicit RootedFileSystem(std::optional<std::filesystem::path> work_dir,
                            FileSystem& host = host_file_system())
      : work_dir_(std::move(work_dir)), host_(host) {}

  std::unique_ptr<InputFile> open_read(const std::filesystem::path& p) override { return host_.open_read(p); }
  CreatedFile create_exclusive(const std::filesystem::path& p) override { return host_.create_exclusive(p); }
  bool can_open_for_writing(const std::filesystem::path& p) override { return host_.can_open_for_writing(p); }
  bool copy_attributes(const std::filesystem::path& like, const std::filesystem::path& p) override {
    return host_.copy_attributes(like, p);
  }
  bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return host_.rename_over(from, to);
  }
  bool sync_directory(const std::filesystem::path& d) override { return host_.sync_directory(d); }
  bool remove(const std::filesystem::path& p) override { return host_.remove(p); }
  bool entry_exists(const std::filesystem::path& p) override { return host_.entry_exists(p); }
  void create_directory(const std::filesystem::path& p) override { host_.create_directory(p); }
  std::optional<std::filesystem::path> current_directory() override { return work_dir_; }
  std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& p) override {
    return host_.resolve_links(p);
  }
  EntryKind entry_kind(const std::filesystem::path& p) override { return host_.entry_kind(p); }
  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return host_.same_file(a, b);
  }
  LockResult lock_directory(const std::filesystem::path& d) override { return host_.lock_directory(d); }
  bool sync_file_system(const std::filesystem::path& d) override { return host_.sync_file_system(d); }
  std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& d) override {
    return host_.list_directory(d);
  }

 private:
  std::optional<std::filesystem::path> work_dir_;
  FileSystem& host_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_ROOTED_FILE_SYSTEM_H_
