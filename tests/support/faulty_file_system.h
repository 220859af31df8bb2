// A file system that fails on purpose: the host's, with a chosen operation
// refused, either by a rule on the operation and path or by its place in the
// sequence of all operations (the n-th call). Every call of FileSystem,
// InputFile and OutputFile can be refused; a refused call returns the failure
// value its contract states, with an input/output error as the host's code
// (refused_call), and changes nothing.
#ifndef TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/rooted_file_system.h"

namespace tolmere::testing {

enum class Op {
  kOpenDirectory,
  kOpenSubdirectory,
  kMakeDirectory,
  kOpenRead,
  kRead,
  kIdentity,  // InputFile::identity and OutputFile::identity
  kCreateExclusive,
  kTakeAttributes,
  kWrite,
  kWriteThrough,
  kSync,
  kClose,
  kRename,
  kLink,
  kRemove,
  kEntryInfo,
  kCanReplace,
  kSyncDirectory,
  kSyncFileSystem,
  kListDirectory,
  kLockBoard,
  kCurrentDirectory,
  kResolveLinks,
  kCanAddFile,
  kFreeRoom,
};

const char* op_name(Op op);
void PrintTo(Op op, std::ostream* os);

// The host's code a refused call carries: an input/output error, EIO on
// POSIX hosts, ERROR_GEN_FAILURE on Windows (where EIO's number means
// ERROR_ACCESS_DENIED).
HostStatus refused_call();

// The host's own codes for a full disk and for a refusal to the running
// user, for fail_with: ENOSPC and EACCES on POSIX hosts, ERROR_DISK_FULL
// and ERROR_ACCESS_DENIED on Windows.
int no_space_code();
int no_permission_code();

class FaultyFileSystem : public RootedFileSystem {
 public:
  using Rule = std::function<bool(Op, const std::filesystem::path&)>;

  explicit FaultyFileSystem(std::optional<std::filesystem::path> work_dir,
                            FileSystem& host = host_file_system())
      : RootedFileSystem(std::move(work_dir), host) {}

  // Refuse every operation for which `rule` says true.
  void fail_when(Rule rule) { rule_ = std::move(rule); }
  // Refuse every call of `op`.
  void fail_every(Op op) {
    fail_when([op](Op called, const std::filesystem::path&) { return called == op; });
  }
  // Refuse the n-th operation counted from 1 (0: none).
  void fail_call(std::uint64_t n) { fail_at_ = n; }
  // The host's code that refused calls carry (refused_call's by default).
  void fail_with(int error) { error_ = error; }
  HostStatus refusal() const { return HostStatus::failure(error_); }

  // What free_room answers instead of the host, when set.
  std::optional<FreeRoom> room;

  // Called with the path of every create_exclusive before the host sees it,
  // so a test can put something there first.
  std::function<void(const std::filesystem::path&)> before_create;

  // Called with the number of every operation (counted from 1) and the
  // operation, before it is made: a test can note an interrupt there.
  std::function<void(std::uint64_t, Op)> before_call;

  // Every operation so far, in order, as "op path" (a lock as "lock_board
  // hold path" or "lock_board probe path").
  const std::vector<std::string>& calls() const { return calls_; }
  // How many of them were calls of `op`.
  int calls_of(Op op) const;

  // Counts the operation and says whether it is to fail.
  bool should_fail(Op op, const std::filesystem::path& path);

  Opened<Directory> open_directory(const std::filesystem::path& path) override;
  OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) override;
  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) override;
  Opened<Directory> make_own_directory(Directory& parent, std::string_view name) override;
  // Counted as kTakeAttributes: it gives permission bits as that call does.
  HostStatus set_directory_mode(Directory& dir, std::uint32_t mode) override;
  Opened<InputFile> open_read(Directory& dir, std::string_view name) override;
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override;
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override;
  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override;
  HostStatus remove(Directory& dir, std::string_view name) override;
  EntryInfo entry_info(Directory& dir, std::string_view name) override;
  bool can_replace(Directory& dir, std::string_view name) override;
  HostStatus sync_directory(Directory& dir) override;
  HostStatus sync_file_system(Directory& dir) override;
  HostResult<std::vector<std::string>> list_directory(Directory& dir) override;
  LockResult lock_board(Directory& dir, LockMode mode) override;
  HostResult<std::filesystem::path> current_directory() override;
  ResolvedPath resolve_links(const std::filesystem::path& path) override;
  HostResult<FreeRoom> free_room(Directory& dir) override;
  HostStatus can_add_file(Directory& dir) override;

 private:
  Rule rule_;
  std::uint64_t fail_at_ = 0;
  int error_ = refused_call().error();
  std::vector<std::string> calls_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
