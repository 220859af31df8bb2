// A whole file system kept in memory, for tests that need no disk: a tree of
// directories, files and links over a table of nodes, each with its own
// identity (a device of its own and an inode), owner, group, mode, links
// and modification time, worked through the FileSystem seam as the POSIX
// host works its disk. Directories are opened once: a Directory holds its
// node, and every later call on it stays in that directory whatever its path
// names by then. Links are never followed where the seam says so; exclusive
// creates, renames over, hard links, removal, locks and free room behave as
// on a POSIX disk, with the host's own error codes (errno on POSIX hosts,
// GetLastError codes on Windows). Faulty, held and waiting file systems wrap
// it as they wrap the host's.
//
// Besides the seam it has calls by path for laying out and reading back a
// tree, as a test does on disk with std::filesystem: they follow links on
// the way, change what they are told without asking for permission, and
// answer false (or nothing) for what the tree does not hold.
//
// Times come from a clock of its own that moves on with every change, so a
// file written again never keeps its old modification time. Nothing is
// shared between two instances, and no call may be made from two threads at
// once.
#ifndef TOLMERE_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define TOLMERE_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace tolmere::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  struct Options {
    // Who the process runs as. A run as root (user 0) may read and write
    // anything and gives what it makes the owner and group of the directory
    // it is made in.
    std::uint32_t user = 1000;
    std::uint32_t group = 1000;
    // Taken from the permission bits of every file and directory made.
    std::uint32_t umask = 022;
    // Names found without regard to ASCII case and kept as first written, as
    // NTFS keeps them: a rename over an entry of another case gives it the
    // new spelling, and resolve_links answers with the stored one.
    bool fold_case = false;
    // Whether the file system keeps hard links (FreeRoom::hard_links);
    // without, link_entry fails as on FAT.
    bool hard_links = true;
    // Whether the name of a file still open may be removed, as POSIX hosts
    // allow; without, the removal is refused with an access denied, as a
    // Windows host refuses it.
    bool remove_open_files = true;
    // The bytes that files may take in all, in blocks of `block_size`, and
    // the number of files and directories it may hold; none: no end.
    std::uint64_t block_size = 4096;
    std::optional<std::uint64_t> capacity;
    std::optional<std::uint64_t> file_limit;
  };

  MemoryFileSystem();
  explicit MemoryFileSystem(Options options);
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // The root directory: "/" on POSIX hosts, "M:\" on Windows.
  static std::filesystem::path root();
  // The device number of this instance's files, the same for all of them.
  std::uint64_t device() const { return device_; }
  // The removals refused for a file still open (Options::remove_open_files).
  int refused_removals() const { return refused_removals_; }

  // The working directory that current_directory reports and
  // open_working_directory opens; false when `path` is no directory. The
  // root until set.
  bool set_working_directory(const std::filesystem::path& path);
  // Makes the directory `name` in the root the working directory, made
  // first, and returns its path: the board directory of a run in memory.
  std::filesystem::path work_in(std::string_view name);

  // --- Laying out and reading back a tree, by path -----------------------

  // Makes the directory at `path` and every missing one on the way, mode
  // 0777 less the umask, owned by the running user.
  bool make_directories(const std::filesystem::path& path);
  // Writes `bytes` to the file at `path`, made (mode 0666 less the umask) or
  // emptied first; a link there is followed.
  bool write_file(const std::filesystem::path& path, std::string_view bytes);
  std::optional<std::string> read_file(const std::filesystem::path& path);
  // Makes `link` a symbolic link whose text is `target`, owned by the
  // running user.
  bool make_symlink(std::string_view target, const std::filesystem::path& link);
  // Makes `to` a second name of the entry at `from`, itself.
  bool make_hard_link(const std::filesystem::path& from, const std::filesystem::path& to);
  // Renames the entry at `from` to `to`, replacing what `to` names.
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Removes the entry at `path`, a directory with everything in it.
  bool remove_all(const std::filesystem::path& path);
  // The entry at `path` itself, a link not followed.
  EntryInfo entry_at(const std::filesystem::path& path);
  // Sets the permission bits, or the owner and group, of the entry at
  // `path` itself.
  bool set_mode(const std::filesystem::path& path, std::uint32_t mode);
  bool set_owner(const std::filesystem::path& path, std::uint32_t owner, std::uint32_t group);
  // The text of the link at `path`; nothing for anything else.
  std::optional<std::string> link_text(const std::filesystem::path& path);
  // The names of the entries of the directory at `path`, sorted.
  std::vector<std::string> list(const std::filesystem::path& path);
  // Every entry under the directory at `path`, sorted, as testing::tree_of
  // gives it for a directory on disk.
  std::vector<std::string> tree(const std::filesystem::path& path);

  // --- The seam ------------------------------------------------------------

  Opened<Directory> open_directory(const std::filesystem::path& path) override;
  OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) override;
  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) override;
  Opened<Directory> make_own_directory(Directory& parent, std::string_view name) override;
  EntryOwner owner_of(Directory& dir, std::string_view name, const FileIdentity& opened) override;
  HostResult<DirectoryKey> directory_key(Directory& dir) override;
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
  HostStatus can_add_file(Directory& dir) override;
  HostResult<FreeRoom> free_room(Directory& dir) override;
  HostStatus sync_directory(Directory& dir) override;
  HostStatus sync_file_system(Directory& dir) override;
  HostResult<std::vector<std::string>> list_directory(Directory& dir) override;
  LockResult lock_board(Directory& dir, LockMode mode) override;
  HostResult<std::filesystem::path> current_directory() override;
  Opened<Directory> open_working_directory(const std::filesystem::path& shown) override;
  ResolvedPath resolve_links(const std::filesystem::path& path) override;

  struct Node;
  struct Entry;
  class Output;
  class Lock;

 private:
  using NodeRef = std::shared_ptr<Node>;

  // Where a path leads: the directory that holds its last name, that name,
  // and the node there (null when the name is free).
  struct Found {
    HostStatus status;
    NodeRef parent;
    std::string name;
    NodeRef node;
    std::filesystem::path path;  // the path walked, links on the way replaced
  };

  Found walk(const std::filesystem::path& path, bool follow_last);
  // The directories walked into so far, each with its path, the last the
  // one the walk is in: ".." goes back one.
  using Trail = std::vector<std::pair<NodeRef, std::filesystem::path>>;
  Found walk_from(Trail trail, const std::filesystem::path& rest, bool follow_last, int& hops);
  // The entry `name` of the open directory `dir`; a name of more than one
  // part is walked as the host walks it, links on the way followed.
  Found at(const Directory& dir, std::string_view name, bool follow_last);
  // The entry `from` of `from_dir`, which must be there, and the name `to`
  // of `to_dir`, for a rename or a link.
  HostStatus both_ends(const Directory& from_dir, std::string_view from, const Directory& to_dir,
                       std::string_view to, Found& source, Found& target);
  NodeRef node_of(const Directory& dir) const;
  std::unique_ptr<Directory> directory_for(const std::filesystem::path& path, const NodeRef& node) const;
  NodeRef new_node(EntryKind kind, std::uint32_t mode, const Node* parent);
  Entry* find(Node& dir, std::string_view name) const;
  std::string key_of(std::string_view name) const;
  void add_entry(Node& dir, std::string_view name, const NodeRef& node);
  void drop_entry(Node& dir, std::string_view name);
  void unlink_node(const NodeRef& node);
  // Moves the entry `source` found to the name `to` of `to_dir`, replacing
  // what is there.
  void move_entry(const Found& source, Node& to_dir, std::string_view to);
  bool may(const Node& node, std::uint32_t want) const;
  // True when `node` is the directory `dir` or anywhere below it.
  static bool holds(const Node& dir, const Node& node);
  bool room_for_file() const;
  bool trusted(std::uint32_t owner) const { return owner == options_.user || owner == 0; }
  FileIdentity identity_of(const Node& node) const;
  // What the entry found is, as entry_info tells it.
  EntryInfo info_of(const Found& found) const;
  std::int64_t tick();
  void tree_under(const Node& dir, const std::string& prefix, std::vector<std::string>& out);

  Options options_;
  std::uint64_t device_;
  std::uint64_t next_inode_ = 2;
  std::int64_t clock_ = 0;
  std::uint64_t used_blocks_ = 0;
  std::uint64_t files_ = 0;
  std::map<std::uint64_t, std::weak_ptr<Node>> nodes_;  // by inode, for the open directories
  NodeRef root_;
  NodeRef working_;
  std::filesystem::path working_path_;
  std::set<std::uint64_t> held_locks_;  // inodes of the lock files held
  int refused_removals_ = 0;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
