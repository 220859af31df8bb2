// A file system that fails on purpose: the host's, with a chosen operation
// refused, either by a rule on the operation and path or by its place in the
// sequence of all operations (the n-th call). Every call of FileSystem,
// InputFile and OutputFile can be refused; a refused call returns the failure
// value its contract states, and a refused create_directory creates nothing.
#ifndef TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace tolmere::testing {

enum class Op {
  kOpenRead,
  kRead,
  kSize,  // InputFile::size
  kCreateExclusive,
  kCanOpenForWriting,
  kCopyAttributes,
  kWrite,
  kSync,
  kClose,
  kRename,
  kSyncDirectory,
  kRemove,
  kEntryExists,
  kCreateDirectory,
  kCurrentDirectory,
  kResolveLinks,
  kEntryKind,
  kSameFile,
  kLockDirectory,
  kSyncFileSystem,
  kListDirectory,
};

const char* op_name(Op op);
void PrintTo(Op op, std::ostream* os);

class FaultyFileSystem : public RootedFileSystem {
 public:
  using Rule = std::function<bool(Op, const std::filesystem::path&)>;

  explicit FaultyFileSystem(std::optional<std::filesystem::path> work_dir)
      : RootedFileSystem(std::move(work_dir)) {}

  // Refuse every operation for which `rule` says true.
  void fail_when(Rule rule) { rule_ = std::move(rule); }
  // Refuse every call of `op`.
  void fail_every(Op op) {
    fail_when([op](Op called, const std::filesystem::path&) { return called == op; });
  }
  // Refuse the n-th operation counted from 1 (0: none).
  void fail_call(std::uint64_t n) { fail_at_ = n; }

  // Called with the path of every create_exclusive before the host sees it,
  // so a test can put something there first.
  std::function<void(const std::filesystem::path&)> before_create;

  // Called with the number of every operation (counted from 1) and the
  // operation, before it is made: a test can note an interrupt there.
  std::function<void(std::uint64_t, Op)> before_call;

  // Every operation so far, in order, as "op path".
  const std::vector<std::string>& calls() const { return calls_; }

  // Counts the operation and says whether it is to fail.
  bool should_fail(Op op, const std::filesystem::path& path);

  std::unique_ptr<InputFile> open_read(const std::filesystem::path& p) override;
  CreatedFile create_exclusive(const std::filesystem::path& p) override;
  bool can_open_for_writing(const std::filesystem::path& p) override;
  bool copy_attributes(const std::filesystem::path& like, const std::filesystem::path& p) override;
  bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool sync_directory(const std::filesystem::path& d) override;
  bool remove(const std::filesystem::path& p) override;
  bool entry_exists(const std::filesystem::path& p) override;
  void create_directory(const std::filesystem::path& p) override;
  std::optional<std::filesystem::path> current_directory() override;
  std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& p) override;
  EntryKind entry_kind(const std::filesystem::path& p) override;
  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) override;
  LockResult lock_directory(const std::filesystem::path& d) override;
  bool sync_file_system(const std::filesystem::path& d) override;
  std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& d) override;

 private:
  Rule rule_;
  std::uint64_t fail_at_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
