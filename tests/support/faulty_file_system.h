// The host file system with one chosen operation made to fail, for proving
// what a failure at that step leaves behind.
#ifndef TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "support/test_files.h"

namespace tolmere::testing {

enum class Fault {
  kNone,
  kRead,                // reading a file fails part-way, after its first few bytes
  kResolveLinks,        // resolve_links finds nothing
  kOpenForWriting,      // can_open_for_writing says no: a read-only file
  kCreate,              // create_exclusive is refused: a directory that takes no new file
  kCopyAttributes,      // copy_attributes fails
  kWrite,               // every write to a created or emptied file fails
  kSync,                // sync of such a file fails
  kClose,               // close of such a file fails (it is closed all the same)
  kRename,              // rename_over is refused
  kSyncDirectory,       // sync_directory fails
};

std::string_view fault_name(Fault fault);
void PrintTo(Fault fault, std::ostream* os);

class FaultyFileSystem : public RootedFileSystem {
 public:
  explicit FaultyFileSystem(Fault fault, std::optional<std::filesystem::path> work_dir = std::nullopt)
      : RootedFileSystem(std::move(work_dir)), fault_(fault) {}

  // Called with the path of every create_exclusive before the host sees it,
  // so a test can put something there first.
  std::function<void(const std::filesystem::path&)> before_create;

  std::unique_ptr<InputFile> open_read(const std::filesystem::path& p) override;
  std::unique_ptr<OutputFile> create_or_truncate(const std::filesystem::path& p) override;
  CreatedFile create_exclusive(const std::filesystem::path& p) override;
  bool can_open_for_writing(const std::filesystem::path& p) override;
  bool copy_attributes(const std::filesystem::path& like, const std::filesystem::path& p) override;
  bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool sync_directory(const std::filesystem::path& d) override;
  std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& p) override;

 private:
  std::unique_ptr<OutputFile> wrap(std::unique_ptr<OutputFile> file);

  Fault fault_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
