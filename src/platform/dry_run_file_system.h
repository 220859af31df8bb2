// A file system that reads the host's and changes nothing: for a dry run.
#ifndef TOLMERE_PLATFORM_DRY_RUN_FILE_SYSTEM_H_
#define TOLMERE_PLATFORM_DRY_RUN_FILE_SYSTEM_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"

namespace tolmere {

// Every query and read goes to the real file system; every change is only
// pretended. A file or directory that is "created" gets a name that the
// queries report as taken from then on (a directory made so is empty, and
// what is "created" in it is pretended too), and a file takes any bytes;
// links, attributes and flushes report success and do nothing. A removal or
// a rename is pretended too: the queries find the name removed, or renamed
// away, absent from then on, and a name renamed to standing as the file it
// took. What it pretended to make is the running user's own, and a directory
// made so has a key of its own. The lock is only probed: a dry run finds a run in progress, and
// creates or holds nothing. A run driven through this file system makes
// every decision the real run would make, as long as the host would grant
// the changes it asks for.
class DryRunFileSystem final : public FileSystemWrapper {
 public:
  explicit DryRunFileSystem(FileSystem& real) : FileSystemWrapper(real) {}

  OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) override;
  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) override;
  Opened<Directory> make_own_directory(Directory& parent, std::string_view name) override {
    return make_directory(parent, name, 0700);
  }
  // What the dry run pretended to make is the running user's own.
  EntryOwner owner_of(Directory& dir, std::string_view name, const FileIdentity& opened) override;
  HostResult<DirectoryKey> directory_key(Directory& dir) override;
  HostStatus set_directory_mode(Directory&, std::uint32_t) override { return HostStatus(); }  // changes nothing
  Opened<InputFile> open_read(Directory& dir, std::string_view name) override;
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override;
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override;
  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override;
  HostStatus remove(Directory& dir, std::string_view name) override;
  EntryInfo entry_info(Directory& dir, std::string_view name) override;
  HostStatus can_add_file(Directory& dir) override;
  HostStatus sync_directory(Directory& dir) override;
  HostStatus sync_file_system(Directory& dir) override;
  void start_write_back(Directory&) override {}  // nothing was written
  HostResult<std::vector<std::string>> list_directory(Directory& dir) override;
  LockResult lock_board(Directory& dir, LockMode mode) override;

 private:
  // The key of the entry `name` in the directory at `dir`: the bytes of the
  // directory's path, a zero byte and the name.
  static std::string entry_key(const std::filesystem::path& dir, std::string_view name);
  // The key of a directory by its own path.
  static std::string path_key(const std::filesystem::path& path);

  // entry_info of the entry whose entry_key is `key`.
  EntryInfo entry_info_by_key(Directory& dir, std::string_view name, const std::string& key);

  bool pretended_directory(const Directory& dir) const {
    return !pretended_dirs_.empty() && pretended_dirs_.contains(path_key(dir.path()));
  }

  std::unordered_map<std::string, FileIdentity> pretended_;  // files "created" or linked so far, by entry_key
  std::unordered_set<std::string> pretended_dirs_;           // directories "made" so far, by path_key
  std::unordered_set<std::string> pretended_dir_entries_;    // the same, by entry_key
  std::unordered_set<std::string> removed_;  // real entries "removed" or renamed away, by entry_key
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_DRY_RUN_FILE_SYSTEM_H_
