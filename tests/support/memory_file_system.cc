/*
 * Implements the file-system seam wholly in memory, with permissions, links, limits on room and
 * locks, so that tests need no disk. Entries map names to shared nodes, and walk (for paths) or at
 * (for a name in an open directory) turns a request into a Found that the other methods check and
 * act on. Changes to the tree go through add_entry, drop_entry and move_entry, which keep the
 * counts of names, subdirectories, files and blocks in step. The methods that lay out and read
 * back a tree skip the checks of write permission and room that the seam's methods make. Output
 * files and locks refer back to the file system, which must outlive them.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host_reason.h"

namespace tolmere::testing {

namespace fs = std::filesystem;

namespace {

// The host's own codes for the refusals a file system gives.
#ifdef _WIN32
constexpr int kNoEntry = 2;         // ERROR_FILE_NOT_FOUND
constexpr int kNoAccess = 5;        // ERROR_ACCESS_DENIED
// Equal to kNoAccess on this host, so a caller cannot tell the two refusals apart by their code.
constexpr int kNotPermitted = 5;    // ERROR_ACCESS_DENIED
constexpr int kBadHandle = 6;       // ERROR_INVALID_HANDLE
constexpr int kFileExists = 80;     // ERROR_FILE_EXISTS
constexpr int kInvalid = 87;        // ERROR_INVALID_PARAMETER
constexpr int kNoSpace = 112;       // ERROR_DISK_FULL
constexpr int kNotEmpty = 145;      // ERROR_DIR_NOT_EMPTY
constexpr int kTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
constexpr int kNotDirectory = 267;  // ERROR_DIRECTORY
constexpr int kLoop = 1921;         // ERROR_CANT_RESOLVE_FILENAME
#else
constexpr int kNoEntry = ENOENT;
constexpr int kNoAccess = EACCES;
constexpr int kNotPermitted = EPERM;
constexpr int kBadHandle = EBADF;
constexpr int kFileExists = EEXIST;
constexpr int kInvalid = EINVAL;
constexpr int kNoSpace = ENOSPC;
constexpr int kNotEmpty = ENOTEMPTY;
constexpr int kTooLong = ENAMETOOLONG;
constexpr int kNotDirectory = ENOTDIR;
constexpr int kLoop = ELOOP;
#endif

// The longest name of one entry, and of a whole path, that it takes.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kLongestPath = 4095;

// The bits of one octal digit of a mode, as may() tests them; they are combined with | where an
// operation needs several.
constexpr std::uint32_t kRead = 4;
constexpr std::uint32_t kWrite = 2;
constexpr std::uint32_t kSearch = 1;

HostStatus failure(int code) { return HostStatus::failure(code); }

// Open directories are told apart from the host's by a handle below
// Directory::kNoHandle, which no host closes: -2 less the inode.
std::intptr_t handle_of(std::uint64_t inode) { return -2 - static_cast<std::intptr_t>(inode); }

// Gives each file system a device number of its own, by which node_of turns away a Directory
// opened on another one. The counter is atomic so that file systems built on several threads still
// differ.
std::uint64_t next_device() {
  static std::atomic<std::uint64_t> devices{0x6d656d00};
  return devices++;
}

// `base` and then `name`, as the host joins them; the root takes no second
// separator.
fs::path child_path(const fs::path& base, std::string_view name) {
  if (base == MemoryFileSystem::root()) return base / path_from_name(name);
  return join_path(base, name);
}

}  // namespace

// One name in a directory. The map's key is the name as key_of folds it, while this spelling is
// the one that listings show: with fold_case on, "Index.CGI" is found under "index.cgi" but listed
// as "Index.CGI".
struct MemoryFileSystem::Entry {
  std::string name;  // as first written
  NodeRef node;
};

// A file, directory or link apart from its names, as an inode is. Entries, open files and the
// working directory share ownership of it, so its content can outlast its last name; `names` at 0
// marks it as removed.
struct MemoryFileSystem::Node {
  // As the host counts them: a directory has its own name, its "." and the
  // ".." of each directory in it.
  std::uint64_t links() const { return kind == EntryKind::kDirectory ? 2 + subdirs : names; }

  EntryKind kind = EntryKind::kRegular;
  std::uint64_t inode = 0;
  std::string bytes;                     // a file's content, a link's text
  std::map<std::string, Entry> entries;  // a directory's, by key_of their names
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // The root has no entry that names it, and the constructor sets its count to 1 by hand.
  std::uint64_t names = 0;    // entries that name it
  std::uint64_t subdirs = 0;  // of a directory, the directories in it
  std::int64_t modified = 0;
  std::uint64_t blocks = 0;  // of the room counted as taken
  // Raised and lowered by MemoryInput and Output; remove() reads it to refuse an open file when
  // the options ask for that.
  std::uint64_t open = 0;    // files open on it
};

namespace {

// Reads straight from the node and not from a copy, so bytes written after the opening are seen.
// The shared pointer keeps the content readable after the last name of the file is gone.
class MemoryInput final : public InputFile {
 public:
  MemoryInput(std::shared_ptr<MemoryFileSystem::Node> node, FileIdentity identity)
      : node_(std::move(node)), identity_(identity) {
    ++node_->open;
  }
  ~MemoryInput() override { --node_->open; }
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

  HostResult<std::size_t> read(char* out, std::size_t capacity) override {
    const std::string& bytes = node_->bytes;
    // The content may have become shorter than the position since the last read; without this test
    // the subtraction below would wrap around. A file of 10 bytes read 4 at a time gives 4, 4, 2
    // and then 0.
    if (position_ >= bytes.size()) return std::size_t{0};
    const std::size_t got = std::min(capacity, bytes.size() - position_);
    std::memcpy(out, bytes.data() + position_, got);
    position_ += got;
    return got;
  }
  HostResult<FileIdentity> identity() override {
    // Device and inode stay those of the opening; the rest is taken afresh, so that a caller can
    // see a file changed while it was open. The link count falls to 0 once the last name is
    // removed.
    FileIdentity now = identity_;
    now.size = node_->bytes.size();
    now.modified = node_->modified;
    now.mode = node_->mode;
    now.owner = node_->owner;
    now.group = node_->group;
    now.links = node_->links();
    return now;
  }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  FileIdentity identity_;
  std::size_t position_ = 0;
};

}  // namespace

// Appends to a node and charges the room to the owner. It is in one of three states: open, failed
// or closed. After a write that found no room, each later write, sync and close reports that same
// failure, until closing turns the answer into kBadHandle.
class MemoryFileSystem::Output final : public OutputFile {
 public:
  Output(MemoryFileSystem& owner, NodeRef node) : owner_(owner), node_(std::move(node)) { ++node_->open; }
  ~Output() override {
    // close() has already lowered the count for a closed file; lowering it again would make the
    // node look unused while another file is open on it.
    if (!closed_) --node_->open;
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  HostStatus write(std::string_view bytes) override {
    if (closed_) return failure(kBadHandle);
    if (failed_) return failed_status_;
    const std::uint64_t size = node_->bytes.size() + bytes.size();
    // Rounded up to whole blocks, so block_size must not be 0. With blocks of 4096, 5000 bytes
    // take (5000 + 4095) / 4096 = 2 blocks, and a node that already has 1 is charged for 1 more.
    const std::uint64_t blocks = (size + owner_.options_.block_size - 1) / owner_.options_.block_size;
    const std::uint64_t more = blocks > node_->blocks ? blocks - node_->blocks : 0;
    // Room is compared in whole blocks, and a write that does not fit appends nothing at all. With
    // a capacity of 8192 and 1 block of 4096 used, one more block just fits and a second one is
    // refused.
    if (owner_.options_.capacity &&
        (owner_.used_blocks_ + more) * owner_.options_.block_size > *owner_.options_.capacity) {
      failed_ = true;
      failed_status_ = failure(kNoSpace);
      return failed_status_;
    }
    owner_.used_blocks_ += more;
    node_->blocks += more;
    node_->bytes.append(bytes);
    node_->modified = owner_.tick();
    return HostStatus();
  }
  HostStatus write_through() override { return state(); }
  HostStatus take_attributes(const FileIdentity& like) override {
    if (closed_) return failure(kBadHandle);
    node_->mode = like.mode & 07777;
    // As with the host's change of owner, the superuser may give a file to anyone, while another
    // user may set no group but their own. What may not be taken over is passed by without an
    // error.
    if (owner_.options_.user == 0) {
      node_->owner = like.owner;
      node_->group = like.group;
    } else if (like.group == owner_.options_.group) {
      node_->group = like.group;
    }
    return HostStatus();
  }
  HostResult<FileIdentity> identity() override {
    if (closed_) return failure(kBadHandle);
    return owner_.identity_of(*node_);
  }
  HostStatus sync() override { return state(); }
  HostStatus close() override {
    // The state is read before the file is marked closed, so that an earlier failed write is
    // reported here too. A second close gets kBadHandle.
    const HostStatus was = state();
    if (!closed_) --node_->open;
    closed_ = true;
    return was;
  }

 private:
  HostStatus state() const {
    if (closed_) return failure(kBadHandle);
    return failed_ ? failed_status_ : HostStatus();
  }

  MemoryFileSystem& owner_;
  NodeRef node_;
  bool closed_ = false;
  bool failed_ = false;
  HostStatus failed_status_;
};

// A board lock held in memory; it must not outlive its file system.
class MemoryFileSystem::Lock final : public BoardLock {
 public:
  Lock(MemoryFileSystem& owner, std::uint64_t inode) : owner_(owner), inode_(inode) {}
  ~Lock() override { owner_.held_locks_.erase(inode_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  MemoryFileSystem& owner_;
  std::uint64_t inode_;
};

MemoryFileSystem::MemoryFileSystem() : MemoryFileSystem(Options()) {}

MemoryFileSystem::MemoryFileSystem(Options options) : options_(options), device_(next_device()) {
  // The root belongs to the superuser with mode 0755 whoever the running user is. Another user
  // therefore cannot add to it through the seam; tests lay out a directory first with
  // make_directories or work_in, which do not ask for write permission.
  root_ = new_node(EntryKind::kDirectory, 0755, nullptr);
  root_->owner = 0;
  root_->group = 0;
  root_->names = 1;
  working_ = root_;
  working_path_ = root();
}

MemoryFileSystem::~MemoryFileSystem() = default;

fs::path MemoryFileSystem::root() {
#ifdef _WIN32
  return fs::path(L"M:\\");
#else
  return fs::path("/");
#endif
}

// Time moves only when something changes, by a fixed step, so two changes get different times and
// the later one has the greater, without any use of the host's clock.
std::int64_t MemoryFileSystem::tick() { return clock_ += 1000; }

// Makes a node that has no name yet but already counts towards file_limit; the caller names it
// with add_entry, and unlink_node takes it off the count again.
MemoryFileSystem::NodeRef MemoryFileSystem::new_node(EntryKind kind, std::uint32_t mode, const Node* parent) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = next_inode_++;
  node->mode = mode & 07777;
  // Under the superuser a new entry takes the owner and group of the directory it is made in. The
  // layout methods pass no parent, so what they make belongs to the user of the options.
  const bool root_gives = options_.user == 0 && parent != nullptr;
  node->owner = root_gives ? parent->owner : options_.user;
  node->group = root_gives ? parent->group : options_.group;
  node->modified = tick();
  nodes_[node->inode] = node;
  ++files_;
  return node;
}

std::string MemoryFileSystem::key_of(std::string_view name) const {
  std::string key(name);
  if (options_.fold_case) {
    // Only the ASCII letters are folded; other bytes stay as they are, so names that differ in the
    // case of a letter outside ASCII remain two entries.
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

// The pointer leads into the directory's own map and holds until that entry is dropped; null means
// that there is no such name.
MemoryFileSystem::Entry* MemoryFileSystem::find(Node& dir, std::string_view name) const {
  const auto found = dir.entries.find(key_of(name));
  return found == dir.entries.end() ? nullptr : &found->second;
}

// The name must be free. Assigning over an entry would lose its node without lowering that node's
// count of names, so callers look first, and move_entry drops the old entry.
void MemoryFileSystem::add_entry(Node& dir, std::string_view name, const NodeRef& node) {
  dir.entries[key_of(name)] = Entry{std::string(name), node};
  ++node->names;
  if (node->kind == EntryKind::kDirectory) ++dir.subdirs;
  dir.modified = tick();
}

void MemoryFileSystem::drop_entry(Node& dir, std::string_view name) {
  const auto found = dir.entries.find(key_of(name));
  if (found == dir.entries.end()) return;
  // A copy of the reference, because the entry erased next may hold the last one and unlink_node
  // still needs the node.
  const NodeRef node = found->second.node;
  dir.entries.erase(found);
  if (node->kind == EntryKind::kDirectory) --dir.subdirs;
  dir.modified = tick();
  unlink_node(node);
}

// Takes one name away from a node and releases its room with the last one. A file with two names
// goes from 2 to 1 and keeps its blocks; the next call brings it to 0, gives the blocks back and
// takes the inode out of nodes_, after which node_of no longer finds it.
void MemoryFileSystem::unlink_node(const NodeRef& node) {
  if (node->names > 0) --node->names;
  if (node->names > 0) return;
  used_blocks_ -= std::min(used_blocks_, node->blocks);
  node->blocks = 0;
  if (files_ > 0) --files_;
  nodes_.erase(node->inode);
  // What a directory held goes with it.
  std::map<std::string, Entry> held;
  // The entries are moved out before the descent, so that a removed directory that is still the
  // working one is empty. A file in it that has another name elsewhere loses just this one and
  // lives on.
  held.swap(node->entries);
  for (auto& [key, entry] : held) unlink_node(entry.node);
  node->subdirs = 0;
}

// One set of bits decides, the first that applies of owner, group and others, even where a later
// set would allow more. For mode 0640 and a member of the group, (0640 >> 3) & 07 is 4: kRead
// passes and kWrite does not. The superuser passes without a look at the bits.
bool MemoryFileSystem::may(const Node& node, std::uint32_t want) const {
  if (options_.user == 0) return true;
  std::uint32_t bits = node.mode & 07;
  if (node.owner == options_.user) {
    bits = (node.mode >> 6) & 07;
  } else if (node.group == options_.group) {
    bits = (node.mode >> 3) & 07;
  }
  return (bits & want) == want;
}

// Directories and links count as files here, the root among them, as each takes a node. A further
// hard link takes none and is not held to the limit.
bool MemoryFileSystem::room_for_file() const { return !options_.file_limit || files_ < *options_.file_limit; }

FileIdentity MemoryFileSystem::identity_of(const Node& node) const {
  FileIdentity identity;
  identity.device = device_;
  identity.inode = node.inode;
  // A directory reports one fixed size, whatever it holds.
  identity.size = node.kind == EntryKind::kDirectory ? 4096 : node.bytes.size();
  identity.modified = node.modified;
  identity.mode = node.mode;
  identity.owner = node.owner;
  identity.group = node.group;
  identity.links = node.links();
  return identity;
}

// Finds the node behind an open Directory, undoing handle_of: inode 5 has the handle -7, and -2
// less -7 is 5 again. Null is returned for a handle of the host's, for a directory of another
// memory file system and for one removed since it was opened; callers answer that with kBadHandle.
MemoryFileSystem::NodeRef MemoryFileSystem::node_of(const Directory& dir) const {
  if (dir.handle() >= Directory::kNoHandle || dir.identity().device != device_) return nullptr;
  const auto inode = static_cast<std::uint64_t>(-2 - dir.handle());
  const auto found = nodes_.find(inode);
  return found == nodes_.end() ? nullptr : found->second.lock();
}

// The Directory carries the inode and a snapshot of the identity, not a reference to the node, so
// it does not keep a removed directory alive. Changes to the node after this do not show in that
// snapshot.
std::unique_ptr<Directory> MemoryFileSystem::directory_for(const fs::path& path, const NodeRef& node) const {
  return std::make_unique<Directory>(path, handle_of(node->inode), identity_of(*node));
}

MemoryFileSystem::Found MemoryFileSystem::walk(const fs::path& path, bool follow_last) {
  int hops = 0;
  return walk_from({{working_, working_path_}}, path, follow_last, hops);
}

// Follows `rest` name by name from the top of `stack`, the trail of directories walked so far.
// There are three results: a failed status; a node; or a good status with no node, where just the
// last name is missing and `parent` and `name` tell where it could be made. Every caller must tell
// the last two apart.
MemoryFileSystem::Found MemoryFileSystem::walk_from(Trail stack, const fs::path& rest, bool follow_last,
                                                    int& hops) {
  Found found;
  if (rest.native().size() > kLongestPath) {
    found.status = failure(kTooLong);
    return found;
  }
  fs::path relative = rest;
  if (rest.has_root_directory()) {
    fs::path::string_type text = rest.native();
#ifdef _WIN32
    if (text.starts_with(L"\\\\?\\")) text.erase(0, 4);
    if (fs::path(text).root_name() != root().root_name()) {
      found.status = failure(3);  // ERROR_PATH_NOT_FOUND
      return found;
    }
#endif
    // An absolute path, or an absolute target of a link, forgets the trail and starts again at the
    // root.
    stack = {{root_, root()}};
    relative = fs::path(text).relative_path();
  }
  std::vector<fs::path> parts;
  for (const fs::path& part : relative) {
    // Empty parts come from a trailing separator, so "a/" is walked as "a".
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  // The path names its own starting point. There is no parent to report, which is why rename and
  // remove_all refuse the root.
  if (parts.empty()) {
    found.node = stack.back().first;
    found.path = stack.back().second;
    return found;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i] == "..") {
      // Nodes do not record their parent, so ".." steps back along the trail. The bottom of the
      // trail stays, as back() needs an entry to return; at the root this is also what a host
      // does.
      if (stack.size() > 1) stack.pop_back();
      if (last) {
        found.node = stack.back().first;
        found.path = stack.back().second;
        return found;
      }
      continue;
    }
    const NodeRef dir = stack.back().first;
    const std::string name = name_bytes(parts[i]);
    if (dir->kind != EntryKind::kDirectory) {
      found.status = failure(kNotDirectory);
      return found;
    }
    if (name.size() > kLongestName) {
      found.status = failure(kTooLong);
      return found;
    }
    if (!may(*dir, kSearch)) {
      found.status = failure(kNoAccess);
      return found;
    }
    Entry* entry = find(*dir, name);
    if (entry == nullptr) {
      if (!last) {
        found.status = failure(kNoEntry);
        return found;
      }
      // The status stays good here: a missing last name is what the methods that create something
      // look for.
      found.parent = dir;
      found.name = name;
      found.path = child_path(stack.back().second, name);
      return found;
    }
    // A link in the middle of a path is followed whatever follow_last says; that choice concerns
    // the last name alone.
    if (entry->node->kind == EntryKind::kSymlink && (!last || follow_last)) {
      // The count is shared by all the nested walks, so links that lead to each other end with
      // kLoop at the 41st instead of recursing without end.
      if (++hops > 40) {
        found.status = failure(kLoop);
        return found;
      }
      fs::path target = path_from_name(entry->node->bytes);
      // The rest of the path is hung onto the link's text and walked from the directory that holds
      // the link. For "/srv/pub/a" with pub -> "../www", this walks "../www/a" from /srv and
      // arrives at /www/a.
      for (std::size_t j = i + 1; j < parts.size(); ++j) target /= parts[j];
      return walk_from(std::move(stack), target, follow_last, hops);
    }
    // Built from the stored spelling and not the one asked for; resolve_links relies on that when
    // case is folded.
    const fs::path here = child_path(stack.back().second, entry->name);
    if (last) {
      found.parent = dir;
      found.name = entry->name;
      found.node = entry->node;
      found.path = here;
      return found;
    }
    stack.emplace_back(entry->node, here);
  }
  return found;
}

// Looks up a name in an open directory, with the same three results as walk_from. It starts from
// the node behind the handle, so moving the directory, or changing the working one, does not lead
// it elsewhere.
MemoryFileSystem::Found MemoryFileSystem::at(const Directory& dir, std::string_view name, bool follow_last) {
  Found found;
  const NodeRef node = node_of(dir);
  if (!node) {
    found.status = failure(kBadHandle);
    return found;
  }
  // A plain name is looked up as it is, without the host's reading of a path.
  if (is_plain_name(name) && name.size() <= kLongestName && node->kind == EntryKind::kDirectory) {
    if (!may(*node, kSearch)) {
      found.status = failure(kNoAccess);
      return found;
    }
    const Entry* entry = find(*node, name);
    found.parent = node;
    found.name = entry != nullptr ? entry->name : std::string(name);
    found.node = entry != nullptr ? entry->node : nullptr;
    found.path = child_path(dir.path(), found.name);
    // A link that is to be followed leaves the quick way and is walked below, as is a name that is
    // too long, for which walk_from gives the right failure.
    if (!found.node || found.node->kind != EntryKind::kSymlink || !follow_last) return found;
  }
  int hops = 0;
  return walk_from({{node, dir.path()}}, path_from_name(name), follow_last, hops);
}

bool MemoryFileSystem::set_working_directory(const fs::path& path) {
  const Found found = walk(path, true);
  if (!found.status || !found.node || found.node->kind != EntryKind::kDirectory) return false;
  // This reference keeps the directory's node even after its removal, so that
  // open_working_directory can still see that it has no name left.
  working_ = found.node;
  working_path_ = path;
  return true;
}

// Moves an entry over whatever has the target name. The extra name keeps the count above 0 in
// between; without it, drop_entry would release the blocks of a file or empty a directory on the
// way. A file with one name goes 1, 2, 1, 2 and back to 1.
void MemoryFileSystem::move_entry(const Found& source, Node& to_dir, std::string_view to) {
  const NodeRef node = source.node;
  ++node->names;  // kept while it moves
  drop_entry(*source.parent, source.name);
  if (find(to_dir, to) != nullptr) drop_entry(to_dir, to);
  add_entry(to_dir, to, node);
  --node->names;
}

EntryInfo MemoryFileSystem::info_of(const Found& found) const {
  EntryInfo info;
  info.status = found.status;
  if (!found.status) {
    const int error = found.status.error();
    // A missing name and a file in the place of a directory both mean that nothing is there. Other
    // failures, such as a directory that may not be searched, leave open whether something is,
    // hence kUnknown.
    info.kind = is_too_long(found.status)                     ? EntryKind::kTooLong
                : error == kNoEntry || error == kNotDirectory ? EntryKind::kNone
                                                              : EntryKind::kUnknown;
    return info;
  }
  // A Found without a node still has a good status, so the failure for a missing entry is put in
  // here.
  if (!found.node) {
    info.kind = EntryKind::kNone;
    info.status = failure(kNoEntry);
    return info;
  }
  info.kind = found.node->kind;
  info.identity = identity_of(*found.node);
  return info;
}

// True when `node` is `dir` itself or a directory anywhere below it. Links are not entered, so the
// search stays within the tree.
bool MemoryFileSystem::holds(const Node& dir, const Node& node) {
  if (&dir == &node) return true;
  for (const auto& [key, entry] : dir.entries) {
    if (entry.node->kind == EntryKind::kDirectory && holds(*entry.node, node)) return true;
  }
  return false;
}

fs::path MemoryFileSystem::work_in(std::string_view name) {
  const fs::path path = root() / path_from_name(name);
  make_directories(path);
  set_working_directory(path);
  return path;
}

// --- Laying out and reading back ---------------------------------------

bool MemoryFileSystem::make_directories(const fs::path& path) {
  const Found found = walk(path, true);
  if (found.status && found.node) return found.node->kind == EntryKind::kDirectory;
  if (found.status && found.parent) {
    add_entry(*found.parent, found.name, new_node(EntryKind::kDirectory, 0777 & ~options_.umask, nullptr));
    return true;
  }
  // Reached when a directory on the way is missing: the parent is made first and then this path is
  // tried again. For /a/b/c in an empty root, the calls go down to /a, which can be made at once,
  // and then add b and c. The tests here end the descent for a path with no parent left to make.
  if (!path.has_relative_path() || !path.has_parent_path() || path.parent_path() == path) return false;
  return make_directories(path.parent_path()) && make_directories(path);
}

// Replaces the whole content, through a link if the path ends in one, and makes the file but not
// its directories. The blocks are counted but not held to the capacity, so a test can fill the
// file system beyond it.
bool MemoryFileSystem::write_file(const fs::path& path, std::string_view bytes) {
  const Found found = walk(path, true);
  if (!found.status || (!found.node && !found.parent)) return false;
  NodeRef node = found.node;
  if (!node) {
    node = new_node(EntryKind::kRegular, 0666 & ~options_.umask, nullptr);
    add_entry(*found.parent, found.name, node);
  }
  if (node->kind != EntryKind::kRegular) return false;
  // The old blocks are given back before the new ones are charged: a file of 3 blocks rewritten to
  // need 1 lowers the total by 2.
  used_blocks_ -= std::min(used_blocks_, node->blocks);
  node->bytes.assign(bytes);
  node->blocks = (node->bytes.size() + options_.block_size - 1) / options_.block_size;
  used_blocks_ += node->blocks;
  node->modified = tick();
  return true;
}

std::optional<std::string> MemoryFileSystem::read_file(const fs::path& path) {
  const Found found = walk(path, true);
  if (!found.node || found.node->kind != EntryKind::kRegular) return std::nullopt;
  return found.node->bytes;
}

bool MemoryFileSystem::make_symlink(std::string_view target, const fs::path& link) {
  const Found found = walk(link, false);
  if (!found.status || found.node || !found.parent) return false;
  NodeRef node = new_node(EntryKind::kSymlink, 0777, nullptr);
  // The text is stored as given and its target need not exist; it is read when a walk comes to the
  // link.
  node->bytes.assign(target);
  add_entry(*found.parent, found.name, node);
  return true;
}

bool MemoryFileSystem::make_hard_link(const fs::path& from, const fs::path& to) {
  const Found source = walk(from, false);
  const Found target = walk(to, false);
  // A second name for a directory could make the tree a loop, and unlink_node, holds and
  // tree_under would then recurse without end. The hard_links option is not asked here, as it is
  // in link_entry.
  if (!source.node || source.node->kind == EntryKind::kDirectory || !target.status || target.node ||
      !target.parent) {
    return false;
  }
  add_entry(*target.parent, target.name, source.node);
  return true;
}

// Replaces whatever has the target name, even a directory with entries; the rules of the host are
// kept by rename_over instead.
bool MemoryFileSystem::rename(const fs::path& from, const fs::path& to) {
  const Found source = walk(from, false);
  const Found target = walk(to, false);
  if (!source.node || !source.parent || !target.status || !target.parent) return false;
  if (target.node == source.node) return true;
  move_entry(source, *target.parent, target.name);
  return true;
}

bool MemoryFileSystem::remove_all(const fs::path& path) {
  const Found found = walk(path, false);
  if (!found.node || !found.parent) return false;
  // Dropping this one entry is enough, as unlink_node goes on to everything below it.
  drop_entry(*found.parent, found.name);
  return true;
}

EntryInfo MemoryFileSystem::entry_at(const fs::path& path) { return info_of(walk(path, false)); }

bool MemoryFileSystem::set_mode(const fs::path& path, std::uint32_t mode) {
  const Found found = walk(path, false);
  if (!found.node) return false;
  found.node->mode = mode & 07777;
  return true;
}

bool MemoryFileSystem::set_owner(const fs::path& path, std::uint32_t owner, std::uint32_t group) {
  const Found found = walk(path, false);
  if (!found.node) return false;
  found.node->owner = owner;
  found.node->group = group;
  return true;
}

std::optional<std::string> MemoryFileSystem::link_text(const fs::path& path) {
  const Found found = walk(path, false);
  if (!found.node || found.node->kind != EntryKind::kSymlink) return std::nullopt;
  return found.node->bytes;
}

std::vector<std::string> MemoryFileSystem::list(const fs::path& path) {
  std::vector<std::string> names;
  const Found found = walk(path, true);
  if (!found.node || found.node->kind != EntryKind::kDirectory) return names;
  for (const auto& [key, entry] : found.node->entries) names.push_back(entry.name);
  // The map is ordered by folded keys, which differs from the order of the names: "a" and "B" come
  // out as a, B and are sorted to B, a.
  std::sort(names.begin(), names.end());
  return names;
}

// Writes one line for each entry, with its path from the start: a directory d holding a file f
// with the content "x" gives "d/" and "d/f: x". Links are shown with their text and not entered.
void MemoryFileSystem::tree_under(const Node& dir, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& [key, entry] : dir.entries) {
    const std::string name = prefix + entry.name;
    switch (entry.node->kind) {
      case EntryKind::kSymlink:
        out.push_back(name + " -> " + entry.node->bytes);
        break;
      case EntryKind::kRegular:
        out.push_back(name + ": " + entry.node->bytes);
        break;
      case EntryKind::kDirectory:
        out.push_back(name + "/");
        tree_under(*entry.node, name + "/", out);
        break;
      default:
        out.push_back(name + "/");
        break;
    }
  }
}

std::vector<std::string> MemoryFileSystem::tree(const fs::path& path) {
  std::vector<std::string> entries;
  const Found found = walk(path, true);
  if (found.node && found.node->kind == EntryKind::kDirectory) tree_under(*found.node, "", entries);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// --- The seam ----------------------------------------------------------

Opened<Directory> MemoryFileSystem::open_directory(const fs::path& path) {
  Opened<Directory> result;
  const Found found = walk(path, true);
  if (!found.status) {
    result.status = found.status;
  } else if (!found.node) {
    result.status = failure(kNoEntry);
  } else if (found.node->kind != EntryKind::kDirectory) {
    result.status = failure(kNotDirectory);
  } else if (!may(*found.node, kRead)) {
    result.status = failure(kNoAccess);
  } else {
    result.handle = directory_for(path, found.node);
  }
  return result;
}

OpenedSubdirectory MemoryFileSystem::open_subdirectory(Directory& parent, std::string_view name,
                                                       LinkRule rule) {
  OpenedSubdirectory result;
  const Found found = at(parent, name, false);
  if (!found.status) {
    result.status = found.status;
    return result;
  }
  if (!found.node) {
    result.outcome = SubdirectoryOutcome::kAbsent;
    result.status = failure(kNoEntry);
    return result;
  }
  NodeRef node = found.node;
  if (node->kind == EntryKind::kSymlink) {
    // A link is followed only if both the caller's rule and the link's owner allow it; otherwise
    // the outcome names the link as the reason, and its target is not looked at.
    if (rule != LinkRule::kTrusted || !trusted(node->owner)) {
      result.outcome = SubdirectoryOutcome::kUntrustedLink;
      result.status = failure(kNotPermitted);
      return result;
    }
    int hops = 0;
    const Found through = walk_from({{found.parent, parent.path()}}, path_from_name(node->bytes), true, hops);
    // A link that leads nowhere, to a file or round in a loop is no directory, and falls through
    // with a null node to the answer below. Any other failure, such as a directory that may not be
    // searched, is handed on as it is.
    if (!through.status && !is_too_long(through.status) && through.status.error() != kNoEntry &&
        through.status.error() != kNotDirectory && through.status.error() != kLoop) {
      result.status = through.status;
      return result;
    }
    node = through.node;
  }
  if (!node || node->kind != EntryKind::kDirectory) {
    result.outcome = SubdirectoryOutcome::kNotDirectory;
    result.status = failure(kNotDirectory);
    return result;
  }
  if (!may(*node, kRead)) {
    result.status = failure(kNoAccess);
    return result;
  }
  result.outcome = SubdirectoryOutcome::kOpened;
  // The directory is shown under the name that was asked for, even when a link led to it.
  result.directory = directory_for(parent.entry(name), node);
  return result;
}

Opened<Directory> MemoryFileSystem::make_directory(Directory& parent, std::string_view name,
                                                   std::uint32_t mode) {
  Opened<Directory> result;
  const Found found = at(parent, name, false);
  if (!found.status) {
    result.status = found.status;
  } else if (found.node) {
#ifdef _WIN32
    result.status = failure(183);  // ERROR_ALREADY_EXISTS
#else
    result.status = failure(kFileExists);
#endif
  } else if (!may(*found.parent, kWrite | kSearch)) {
    result.status = failure(kNoAccess);
  } else if (!room_for_file()) {
    result.status = failure(kNoSpace);
  } else {
    const NodeRef node = new_node(EntryKind::kDirectory, mode & ~options_.umask, found.parent.get());
    add_entry(*found.parent, found.name, node);
    result.handle = directory_for(parent.entry(name), node);
  }
  return result;
}

Opened<Directory> MemoryFileSystem::make_own_directory(Directory& parent, std::string_view name) {
  Opened<Directory> result = make_directory(parent, name, 0700);
  if (!result) return result;
  const NodeRef node = node_of(*result.handle);
  // Set again because the umask may have taken bits from 0700 and because, under the superuser,
  // new_node gave the directory its parent's owner.
  node->mode = 0700;
  node->owner = options_.user;
  node->group = options_.group;
  // The first handle carries the identity from before these changes, so a new one is made for the
  // same path.
  result.handle = directory_for(result.handle->path(), node);
  return result;
}

EntryOwner MemoryFileSystem::owner_of(Directory&, std::string_view, const FileIdentity& opened) {
  EntryOwner owner;
  // The running user is compared first, so a superuser who owns the entry is reported as
  // kRunningUser and not as kSuperuser.
  owner.standing = opened.owner == options_.user ? OwnerStanding::kRunningUser
                   : opened.owner == 0           ? OwnerStanding::kSuperuser
                                                 : OwnerStanding::kOther;
  // Write permission for the group or for others: mode 0775 has it, since 0775 & 022 is 020, and
  // mode 0755 does not.
  owner.others_may_write = (opened.mode & 022) != 0;
  owner.name = std::to_string(opened.owner);
  return owner;
}

HostResult<DirectoryKey> MemoryFileSystem::directory_key(Directory& dir) {
  const NodeRef node = node_of(dir);
  if (!node) return failure(kBadHandle);
  DirectoryKey key;
  key.volume = device_;
  // Device and inode together, so two handles on one directory get the same key whatever paths
  // they were opened by.
  key.inode = node->inode;
  return key;
}

HostStatus MemoryFileSystem::set_directory_mode(Directory& dir, std::uint32_t mode) {
  const NodeRef node = node_of(dir);
  if (!node) return failure(kBadHandle);
  // As with chmod, the owner and the superuser may change the mode; write permission on the
  // directory does not help.
  if (options_.user != 0 && node->owner != options_.user) return failure(kNotPermitted);
  node->mode = mode & 07777;
  return HostStatus();
}

Opened<InputFile> MemoryFileSystem::open_read(Directory& dir, std::string_view name) {
  Opened<InputFile> result;
  const Found found = at(dir, name, false);
  if (!found.status) {
    result.status = found.status;
  } else if (!found.node) {
    result.status = failure(kNoEntry);
  } else if (found.node->kind == EntryKind::kSymlink) {
    result.status = failure(kLoop);  // as O_NOFOLLOW refuses a link
  } else if (found.node->kind == EntryKind::kDirectory) {
    result.status = is_directory_failure();
  } else if (found.node->kind != EntryKind::kRegular) {
    result.status = not_regular_failure();
  } else if (!may(*found.node, kRead)) {
    result.status = failure(kNoAccess);
  } else {
    result.handle = std::make_unique<MemoryInput>(found.node, identity_of(*found.node));
  }
  return result;
}

CreatedFile MemoryFileSystem::create_exclusive(Directory& dir, std::string_view name) {
  CreatedFile result;
  const Found found = at(dir, name, false);
  if (!found.status) {
    result.status = found.status;
  } else if (found.node) {
    result.outcome = CreateOutcome::kNameTaken;
    result.status = failure(kFileExists);
  } else if (!may(*found.parent, kWrite | kSearch)) {
    result.status = failure(kNoAccess);
  } else if (!room_for_file()) {
    result.status = failure(kNoSpace);
  } else {
    const NodeRef node = new_node(EntryKind::kRegular, 0666 & ~options_.umask, found.parent.get());
    add_entry(*found.parent, found.name, node);
    result.outcome = CreateOutcome::kCreated;
    result.file = std::make_unique<Output>(*this, node);
  }
  return result;
}

// Looks up the two names of a rename or a hard link without following a link at either end.
// Trouble with the source is reported before trouble with the target. A target without a parent is
// a directory itself and not a name in one, and gives kInvalid.
HostStatus MemoryFileSystem::both_ends(const Directory& from_dir, std::string_view from,
                                       const Directory& to_dir, std::string_view to, Found& source,
                                       Found& target) {
  source = at(from_dir, from, false);
  if (!source.status) return source.status;
  if (!source.node) return failure(kNoEntry);
  target = at(to_dir, to, false);
  if (!target.status) return target.status;
  return target.parent ? HostStatus() : failure(kInvalid);
}

HostStatus MemoryFileSystem::rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                                         std::string_view to) {
  Found source;
  Found target;
  if (HostStatus found = both_ends(from_dir, from, to_dir, to, source, target); !found) return found;
  if (!may(*source.parent, kWrite | kSearch) || !may(*target.parent, kWrite | kSearch)) {
    return failure(kNoAccess);
  }
  const NodeRef node = source.node;
  // The new spelling of the name, where an entry of another case had it.
  const std::string name = is_plain_name(to) ? std::string(to) : target.name;
  if (target.node == node) {
    // The same entry again, perhaps spelled anew; or two names of one file,
    // which the host leaves both.
    if (target.parent == source.parent && key_of(target.name) == key_of(source.name)) {
      // Under folded case, renaming "Index.cgi" to "index.cgi" finds one entry for both and
      // changes just its spelling. Going on to move_entry would drop the entry and add it again
      // for nothing.
      find(*target.parent, target.name)->name = name;
    }
    return HostStatus();
  }
  if (target.node) {
    // A directory may replace only a directory, and an empty one at that; a file or link may
    // replace anything but a directory.
    if (node->kind == EntryKind::kDirectory && target.node->kind != EntryKind::kDirectory) {
      return failure(kNotDirectory);
    }
    if (node->kind != EntryKind::kDirectory && target.node->kind == EntryKind::kDirectory) {
      return is_directory_failure();
    }
    if (target.node->kind == EntryKind::kDirectory && !target.node->entries.empty()) {
      return failure(kNotEmpty);
    }
  }
  // Moving a directory into itself or below itself, as /a to /a/b/c, would cut the whole subtree
  // off from the root.
  if (node->kind == EntryKind::kDirectory && holds(*node, *target.parent)) return failure(kInvalid);
  move_entry(source, *target.parent, name);
  return HostStatus();
}

HostStatus MemoryFileSystem::link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                                        std::string_view to) {
  Found source;
  Found target;
  if (HostStatus found = both_ends(from_dir, from, to_dir, to, source, target); !found) return found;
  // Unlike a rename, a link does not replace what is there. It needs no room either, as the new
  // entry shares a node that is already counted.
  if (target.node) return failure(kFileExists);
  if (!options_.hard_links || source.node->kind == EntryKind::kDirectory) return failure(kNotPermitted);
  if (!may(*target.parent, kWrite | kSearch)) return failure(kNoAccess);
  add_entry(*target.parent, target.name, source.node);
  return HostStatus();
}

HostStatus MemoryFileSystem::remove(Directory& dir, std::string_view name) {
  const Found found = at(dir, name, false);
  if (!found.status) return found.status;
  if (!found.node) return failure(kNoEntry);
  if (found.node->kind == EntryKind::kDirectory) return is_directory_failure();
  // Removing a name is a change to the directory, so its bits decide and not those of the file.
  if (!may(*found.parent, kWrite | kSearch)) return failure(kNoAccess);
  // Plays a host that will not remove a file while it is open. The refusals are counted besides
  // being reported.
  if (!options_.remove_open_files && found.node->open > 0) {
    ++refused_removals_;
    return failure(kNoAccess);
  }
  drop_entry(*found.parent, found.name);
  return HostStatus();
}

EntryInfo MemoryFileSystem::entry_info(Directory& dir, std::string_view name) {
  return info_of(at(dir, name, false));
}

bool MemoryFileSystem::can_replace(Directory& dir, std::string_view name) {
  const Found found = at(dir, name, false);
  // Asks for write permission on the entry itself too, although rename_over would replace it with
  // that of the directory alone.
  return found.node && found.parent && may(*found.node, kWrite) && may(*found.parent, kWrite | kSearch);
}

HostStatus MemoryFileSystem::can_add_file(Directory& dir) {
  const NodeRef node = node_of(dir);
  if (!node) return failure(kBadHandle);
  return may(*node, kWrite | kSearch) ? HostStatus() : failure(kNoAccess);
}

HostResult<FreeRoom> MemoryFileSystem::free_room(Directory& dir) {
  if (!node_of(dir)) return failure(kBadHandle);
  FreeRoom room;
  room.block_size = options_.block_size;
  const std::uint64_t used = used_blocks_ * options_.block_size;
  // With a capacity of 10000 and 2 blocks of 4096 used, 1808 bytes are reported, although a write
  // that needs another block is refused. The result stops at 0, because write_file can fill more
  // than the capacity and the subtraction would wrap around.
  room.free_bytes = options_.capacity ? (*options_.capacity > used ? *options_.capacity - used : 0)
                                      : std::uint64_t{1} << 50;
  if (options_.file_limit) {
    room.free_files = *options_.file_limit > files_ ? *options_.file_limit - files_ : 0;
  }
  room.device = device_;
  room.hard_links = options_.hard_links;
  room.entry_bytes = 0;
  return room;
}

HostStatus MemoryFileSystem::sync_directory(Directory& dir) {
  // Memory has nothing to flush, so the one way to fail is a directory that is gone or not of this
  // file system.
  return node_of(dir) ? HostStatus() : failure(kBadHandle);
}

HostStatus MemoryFileSystem::sync_file_system(Directory& dir) {
  return node_of(dir) ? HostStatus() : failure(kBadHandle);
}

HostResult<std::vector<std::string>> MemoryFileSystem::list_directory(Directory& dir) {
  const NodeRef node = node_of(dir);
  if (!node) return failure(kBadHandle);
  if (!may(*node, kRead)) return failure(kNoAccess);
  std::vector<std::string> names;
  names.reserve(node->entries.size());
  // In the order of the folded keys and not sorted by spelling as list() does it.
  for (const auto& [key, entry] : node->entries) names.push_back(entry.name);
  return names;
}

// As the POSIX host locks a board: a lock file of mode 0600, made where
// missing, never followed, and used only when no one else could hold it.
LockResult MemoryFileSystem::lock_board(Directory& dir, LockMode mode) {
  LockResult result;
  const NodeRef board = node_of(dir);
  if (!board) {
    result.status = failure(kBadHandle);
    return result;
  }
  Entry* entry = find(*board, kLockFileName);
  if (entry == nullptr) {
    // A probe must leave no trace, and without a lock file nobody holds the lock, so it answers
    // kLocked without making one.
    if (mode == LockMode::kProbe) {
      result.outcome = LockOutcome::kLocked;
      return result;
    }
    if (!may(*board, kWrite | kSearch) || !room_for_file()) {
      result.outcome = LockOutcome::kUnavailable;
      result.status = failure(room_for_file() ? kNoAccess : kNoSpace);
      return result;
    }
    const NodeRef node = new_node(EntryKind::kRegular, 0600, board.get());
    add_entry(*board, kLockFileName, node);
    // Looked up again, since the pointer is still null from before the file was made.
    entry = find(*board, kLockFileName);
  }
  const Node& file = *entry->node;
  // A second name, a foreign owner or a permission for others would let someone else open the file
  // and hold the lock. Mode 0600 passes, as 0600 & 066 is 0; mode 0640 leaves 040 and is refused.
  const bool acceptable = file.kind == EntryKind::kRegular && file.names == 1 &&
                          (trusted(file.owner) || file.owner == board->owner) && (file.mode & 066) == 0;
  if (!acceptable) {
    result.status = failure(file.kind == EntryKind::kSymlink ? kLoop : kNotPermitted);
    return result;
  }
  // Locks are kept by inode, so a board reached by another path meets the same lock.
  if (held_locks_.contains(file.inode)) {
    result.outcome = LockOutcome::kHeld;
    result.status = failure(kNoAccess);
    return result;
  }
  result.outcome = LockOutcome::kLocked;
  // A probe has its answer by now and takes nothing. For kHold the inode stays entered until the
  // returned Lock is destroyed.
  if (mode == LockMode::kHold) {
    held_locks_.insert(file.inode);
    result.lock = std::make_unique<Lock>(*this, file.inode);
  }
  return result;
}

HostResult<fs::path> MemoryFileSystem::current_directory() { return working_path_; }

Opened<Directory> MemoryFileSystem::open_working_directory(const fs::path& shown) {
  Opened<Directory> result;
  // A working directory that was removed is still referenced but has no name left, and cannot be
  // opened again.
  if (working_->names == 0) {
    result.status = failure(kNoEntry);
    return result;
  }
  result.handle = directory_for(shown, working_);
  return result;
}

// Each link of a chain is looked at by itself, its target taken relative to
// the directory of the link that names it.
ResolvedPath MemoryFileSystem::resolve_links(const fs::path& path) {
  ResolvedPath result;
  fs::path where = path;
  for (int hops = 0; hops < 40; ++hops) {
    // Links in the middle are followed by the walk itself; the last name is left unfollowed so
    // that its owner can be looked at before going on.
    const Found found = walk(where, false);
    if (!found.status || !found.node) {
      result.status = found.status ? failure(kNoEntry) : found.status;
      return result;
    }
    if (found.node->kind != EntryKind::kSymlink) {
      result.outcome = ResolveOutcome::kResolved;
      // Every name on the way as its directory stores it.
      result.path = options_.fold_case ? found.path : where;
      return result;
    }
    if (!trusted(found.node->owner)) {
      result.outcome = ResolveOutcome::kUntrustedLink;
      return result;
    }
    // A relative target counts from the directory of the link: /srv/board -> "../data/b" goes on
    // with /srv/../data/b, where the next walk resolves the "..".
    const fs::path target = path_from_name(found.node->bytes);
    where = target.has_root_directory() ? target : where.parent_path() / target;
  }
  // Forty links in a row without an end are taken for a loop.
  result.status = failure(kLoop);
  return result;
}

}  // namespace tolmere::testing
