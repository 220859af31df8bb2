// The POSIX host's file system: every call on a directory is made relative to
// a descriptor of it (openat, fstatat, renameat, unlinkat), files are written
// through descriptors, and links are not followed where another user could
// have planted one. Paths are the host's bytes.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/host_reason.h"
#include "platform/waiting_file_system.h"

namespace tolmere {

namespace {

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
  identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  identity.owner = static_cast<std::uint32_t>(info.st_uid);
  identity.group = static_cast<std::uint32_t>(info.st_gid);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
  return identity;
}

}  // namespace

namespace host {

HostStatus errno_failure() { return HostStatus::failure(errno); }

HostStatus io_failure() { return HostStatus::failure(EIO); }

std::int64_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

std::int64_t write_some(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    return done;
  }
}

HostStatus sync_fd(int fd) { return fsync(fd) == 0 ? HostStatus() : errno_failure(); }

void start_writing_back(int fd, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

HostStatus close_fd(int fd) { return ::close(fd) == 0 ? HostStatus() : errno_failure(); }

HostResult<FileIdentity> fd_identity(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno_failure();
  return identity_of(info);
}

HostStatus fd_take_attributes(int fd, const FileIdentity& like) {
  if (fchmod(fd, static_cast<mode_t>(like.mode)) != 0) return errno_failure();
  // Keeping the owner needs privileges a user rarely has; the group often
  // works. Neither is worth failing the rewrite for.
  if (fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
    [[maybe_unused]] int ignored = fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like.group));
  }
  return HostStatus();
}

// The board's files are pushed to the disk together, with syncfs or sync.
const bool kSyncOnClose = false;

}  // namespace host

Directory::~Directory() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

namespace fs = std::filesystem;

int fd_of(const Directory& dir) { return static_cast<int>(dir.handle()); }

// The name as a C string for the host's calls, on the stack where it fits
// (every name the host takes does), so that no call of the seam allocates
// for its name: nothing then fails for want of memory between the renames.
class CName {
 public:
  explicit CName(std::string_view name) {
    if (name.size() < sizeof(buffer_)) {
      std::memcpy(buffer_, name.data(), name.size());
      buffer_[name.size()] = '\0';
    } else {
      long_name_.assign(name);  // longer than the host takes: the call fails as it would
    }
  }
  CName(const CName&) = delete;
  CName& operator=(const CName&) = delete;
  const char* c_str() const { return long_name_.empty() ? buffer_ : long_name_.c_str(); }

 private:
  char buffer_[256];
  std::string long_name_;
};

bool running_as_root() { return geteuid() == 0; }

// What a run as root makes takes the owner and group of the directory it is
// made in (as the directory was when it was opened), so that the board's
// owner can go on writing it. Other runs leave the host's choice alone. A
// new entry in a directory of root's has them already and is left as it is.
HostStatus give_directory_owner(const Directory& dir, int fd) {
  if (!running_as_root()) return HostStatus();
  const FileIdentity& owner = dir.identity();
  // Root's own group, or the directory's handed down by its set-group-id bit.
  const bool group_given = owner.group == 0 || (owner.mode & S_ISGID) != 0;
  if (owner.owner == 0 && group_given) return HostStatus();
  if (fchown(fd, static_cast<uid_t>(owner.owner), static_cast<gid_t>(owner.group)) != 0) {
    return host::errno_failure();
  }
  return HostStatus();
}

// A Directory over the open `fd`, with what the host tells of it.
std::unique_ptr<Directory> directory_of(fs::path path, int fd) {
  struct stat info;
  FileIdentity identity;
  if (fstat(fd, &info) == 0) identity = identity_of(info);
  return std::make_unique<Directory>(std::move(path), fd, identity);
}

// Who may have made a link or a lock file that a run relies on: the running
// user and root, whom no one else can impersonate.
bool trusted_owner(uid_t owner) { return owner == geteuid() || owner == 0; }

// The record lock of the whole lock file: open file description locks on
// Linux, which two descriptors of one process hold apart as two processes
// do; plain record locks elsewhere.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

struct flock whole_file_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  return lock;
}

// Holds the lock file open with the record lock on it.
class FileLock final : public BoardLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Takes over `fd` in a lock made with -1.
  void adopt(int fd) { fd_ = fd; }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// An existing lock file is the run's own only when no one else could have
// made it or could open it: a regular file of one link, owned by the running
// user, root or the owner of the board directory, that neither its group nor
// others may read or write (a user who can open the file can hold a lock on
// it).
bool lock_file_acceptable(int fd, int dir_fd) {
  struct stat info;
  struct stat dir;
  if (fstat(fd, &info) != 0 || fstat(dir_fd, &dir) != 0) return false;
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
  if (!trusted_owner(info.st_uid) && info.st_uid != dir.st_uid) return false;
  return (info.st_mode & 066) == 0;
}

bool takes_no_new_file(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

LockResult refused(LockOutcome outcome, HostStatus status, int fd) {
  if (fd >= 0) ::close(fd);
  LockResult result;
  result.outcome = outcome;
  result.status = status;
  return result;
}

LockResult hold_lock(const Directory& dir) {
  // Made before the lock is taken, so that a failed allocation never leaves
  // it held.
  auto held_lock = std::make_unique<FileLock>(-1);
  const int dir_fd = fd_of(dir);
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = openat(dir_fd, kLockFileName.data(), kFlags | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    const HostStatus owned = give_directory_owner(dir, fd);
    if (!owned) return refused(LockOutcome::kFailed, owned, fd);
  } else if (errno == EEXIST) {
    fd = openat(dir_fd, kLockFileName.data(), kFlags);
    if (fd < 0) return refused(LockOutcome::kFailed, host::errno_failure(), -1);
    if (!lock_file_acceptable(fd, dir_fd))
      return refused(LockOutcome::kFailed, HostStatus::failure(EPERM), fd);
  } else {
    const int error = errno;
    return refused(takes_no_new_file(error) ? LockOutcome::kUnavailable : LockOutcome::kFailed,
                   HostStatus::failure(error), -1);
  }
  struct flock lock = whole_file_lock();
  int locked;
  do {
    locked = fcntl(fd, kSetLock, &lock);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    const bool held = error == EAGAIN || error == EACCES;
    return refused(held ? LockOutcome::kHeld : LockOutcome::kFailed, HostStatus::failure(error), fd);
  }
  LockResult result;
  result.outcome = LockOutcome::kLocked;
  held_lock->adopt(fd);
  result.lock = std::move(held_lock);
  return result;
}

// Opens the lock file for reading only and asks who holds it; creates
// nothing and holds nothing, so a dry run never stands in a real run's way.
LockResult probe_lock(int dir_fd) {
  const int fd =
      openat(dir_fd, kLockFileName.data(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // No lock file yet: no run holds the board.
    if (error == ENOENT) return refused(LockOutcome::kLocked, HostStatus(), -1);
    return refused(LockOutcome::kFailed, HostStatus::failure(error), -1);
  }
  if (!lock_file_acceptable(fd, dir_fd)) return refused(LockOutcome::kFailed, HostStatus::failure(EPERM), fd);
  struct flock lock = whole_file_lock();
  if (fcntl(fd, kGetLock, &lock) != 0) return refused(LockOutcome::kFailed, host::errno_failure(), fd);
  return refused(lock.l_type == F_UNLCK ? LockOutcome::kLocked : LockOutcome::kHeld, HostStatus(), fd);
}

OpenedSubdirectory subdirectory(SubdirectoryOutcome outcome, HostStatus status) {
  OpenedSubdirectory result;
  result.outcome = outcome;
  result.status = status;
  return result;
}

// What stands at `name` in `dir_fd`, as a link that a run may follow.
enum class LinkLook {
  kNotLink,
  kTrusted,    // a link the running user or root made: `target` holds its text
  kUntrusted,  // a link of anyone else
  kFailed,     // the host refused to tell (`error`)
};

struct LookedLink {
  LinkLook look = LinkLook::kFailed;
  std::string target;
  int error = 0;
};

LookedLink looked(LinkLook look, int error = 0) {
  LookedLink result;
  result.look = look;
  result.error = error;
  return result;
}

// Looks at the link `name` in `dir_fd` and reads its target from the link
// whose owner was checked: on Linux through a descriptor of the link itself,
// so that a link put in its place meanwhile is never read; elsewhere the
// link is looked at again afterwards.
LookedLink look_at_link(int dir_fd, const char* name) {
  std::string target(4096, '\0');
#ifdef O_PATH
  const int link_fd = openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link_fd < 0) return looked(LinkLook::kFailed, errno);
  struct stat info;
  LinkLook look = LinkLook::kTrusted;
  int error = 0;
  ssize_t length = -1;
  if (fstat(link_fd, &info) != 0) {
    look = LinkLook::kFailed;
    error = errno;
  } else if (!S_ISLNK(info.st_mode)) {
    look = LinkLook::kNotLink;
  } else if (!trusted_owner(info.st_uid)) {
    look = LinkLook::kUntrusted;
  } else {
    length = readlinkat(link_fd, "", target.data(), target.size());
    error = errno;
  }
  ::close(link_fd);
  if (look != LinkLook::kTrusted) return looked(look, error);
#else
  struct stat before;
  struct stat after;
  if (fstatat(dir_fd, name, &before, AT_SYMLINK_NOFOLLOW) != 0) return looked(LinkLook::kFailed, errno);
  if (!S_ISLNK(before.st_mode)) return looked(LinkLook::kNotLink);
  if (!trusted_owner(before.st_uid)) return looked(LinkLook::kUntrusted);
  const ssize_t length = readlinkat(dir_fd, name, target.data(), target.size());
  const int error = errno;
  if (fstatat(dir_fd, name, &after, AT_SYMLINK_NOFOLLOW) != 0 || after.st_ino != before.st_ino ||
      after.st_dev != before.st_dev) {
    return looked(LinkLook::kUntrusted);  // another link put in its place meanwhile
  }
#endif
  if (length < 0) return looked(LinkLook::kFailed, error);
  if (length == 0 || static_cast<std::size_t>(length) >= target.size()) {
    return looked(LinkLook::kFailed, ENAMETOOLONG);
  }
  target.resize(static_cast<std::size_t>(length));
  LookedLink result = looked(LinkLook::kTrusted);
  result.target = std::move(target);
  return result;
}

// The user `uid` by name where the user database knows it, else by number.
std::string user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// Makes the directory `name` in `parent` with `mode` (less the umask) and
// opens it, then `settle` has its say on the open descriptor: its failure
// fails the call, and the directory made stays, empty.
template <typename Settle>
Opened<Directory> made_directory(Directory& parent, std::string_view name, mode_t mode, const Settle& settle) {
  Opened<Directory> result;
  const CName entry(name);
  if (mkdirat(fd_of(parent), entry.c_str(), mode) != 0) {
    result.status = host::errno_failure();
    return result;
  }
  const int fd = openat(fd_of(parent), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    result.status = host::errno_failure();
    return result;
  }
  result.status = settle(fd);
  result.handle = directory_of(parent.entry(name), fd);
  if (!result.status) result.handle.reset();
  return result;
}

class PosixFileSystem final : public FileSystem {
 public:
  Opened<Directory> open_directory(const fs::path& path) override {
    Opened<Directory> result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      result.status = host::errno_failure();
      return result;
    }
    result.handle = directory_of(path, fd);
    return result;
  }

  OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) override {
    const CName entry(name);
    const int parent_fd = fd_of(parent);
    int fd = openat(parent_fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) return subdirectory(SubdirectoryOutcome::kAbsent, HostStatus::failure(error));
      if (error != ENOTDIR && error != ELOOP) {
        return subdirectory(SubdirectoryOutcome::kFailed, HostStatus::failure(error));
      }
      struct stat info;
      if (fstatat(parent_fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return subdirectory(SubdirectoryOutcome::kFailed, host::errno_failure());
      }
      if (!S_ISLNK(info.st_mode)) {
        return subdirectory(SubdirectoryOutcome::kNotDirectory, HostStatus::failure(ENOTDIR));
      }
      const LookedLink link =
          rule == LinkRule::kTrusted ? look_at_link(parent_fd, entry.c_str()) : looked(LinkLook::kUntrusted);
      if (link.look != LinkLook::kTrusted) {
        return subdirectory(SubdirectoryOutcome::kUntrustedLink, HostStatus::failure(EPERM));
      }
      // A relative target is taken relative to the link's own directory.
      fd = openat(parent_fd, link.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        const int failed = errno;
        const bool nothing = failed == ENOENT || failed == ENOTDIR || failed == ELOOP;
        return subdirectory(nothing ? SubdirectoryOutcome::kNotDirectory : SubdirectoryOutcome::kFailed,
                            HostStatus::failure(failed));
      }
    }
    OpenedSubdirectory result;
    result.outcome = SubdirectoryOutcome::kOpened;
    result.directory = directory_of(parent.entry(name), fd);
    return result;
  }

  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) override {
    return made_directory(parent, name, static_cast<mode_t>(mode),
                          [&parent](int fd) { return give_directory_owner(parent, fd); });
  }

  // Never given away, and made 0700 by fchmod, which no umask takes from.
  Opened<Directory> make_own_directory(Directory& parent, std::string_view name) override {
    return made_directory(parent, name, 0700,
                          [](int fd) { return fchmod(fd, 0700) == 0 ? HostStatus() : host::errno_failure(); });
  }

  EntryOwner owner_of(Directory&, std::string_view, const FileIdentity& opened) override {
    EntryOwner owner;
    const auto uid = static_cast<uid_t>(opened.owner);
    owner.standing = uid == geteuid() ? OwnerStanding::kRunningUser
                     : uid == 0       ? OwnerStanding::kSuperuser
                                      : OwnerStanding::kOther;
    owner.others_may_write = (opened.mode & (S_IWGRP | S_IWOTH)) != 0;
    owner.name = user_name(uid);
    return owner;
  }

  HostResult<DirectoryKey> directory_key(Directory& dir) override {
    struct stat found;
    struct statvfs mounted;
    if (::fstat(fd_of(dir), &found) != 0 || ::fstatvfs(fd_of(dir), &mounted) != 0) {
      return host::errno_failure();
    }
    DirectoryKey key;
    key.inode = static_cast<std::uint64_t>(found.st_ino);
    key.volume = mounted.f_fsid != 0 ? static_cast<std::uint64_t>(mounted.f_fsid)
                                     : static_cast<std::uint64_t>(found.st_dev);
    return key;
  }

  HostStatus set_directory_mode(Directory& dir, std::uint32_t mode) override {
    return fchmod(fd_of(dir), static_cast<mode_t>(mode)) == 0 ? HostStatus() : host::errno_failure();
  }

  Opened<InputFile> open_read(Directory& dir, std::string_view name) override {
    Opened<InputFile> result;
    const CName entry(name);
    // Non-blocking, so that a fifo put there cannot hold the run up; a
    // regular file reads the same either way.
    const int fd =
        openat(fd_of(dir), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      result.status = host::errno_failure();
      return result;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      result.status = host::errno_failure();
      ::close(fd);
      return result;
    }
    if (!S_ISREG(info.st_mode)) {
      result.status = S_ISDIR(info.st_mode) ? is_directory_failure() : not_regular_failure();
      ::close(fd);
      return result;
    }
    result.handle = host::wrap_input(fd);
    return result;
  }

  CreatedFile create_exclusive(Directory& dir, std::string_view name) override {
    const CName entry(name);
    std::unique_ptr<OutputFile> file = host::unopened_output();
    const int fd =
        openat(fd_of(dir), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return host::created_file(std::move(file), fd, host::errno_failure());
    const HostStatus owned = give_directory_owner(dir, fd);
    if (!owned) {
      ::close(fd);
      unlinkat(fd_of(dir), entry.c_str(), 0);
      return host::created_file(std::move(file), -1, owned);
    }
    return host::created_file(std::move(file), fd, HostStatus());
  }

  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override {
    return renameat(fd_of(from_dir), CName(from).c_str(), fd_of(to_dir), CName(to).c_str()) == 0
               ? HostStatus()
               : host::errno_failure();
  }

  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override {
    return linkat(fd_of(from_dir), CName(from).c_str(), fd_of(to_dir), CName(to).c_str(), 0) == 0
               ? HostStatus()
               : host::errno_failure();
  }

  HostStatus remove(Directory& dir, std::string_view name) override {
    return unlinkat(fd_of(dir), CName(name).c_str(), 0) == 0 ? HostStatus() : host::errno_failure();
  }

  EntryInfo entry_info(Directory& dir, std::string_view name) override {
    EntryInfo info;
    struct stat found;
    if (fstatat(fd_of(dir), CName(name).c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      info.status = HostStatus::failure(error);
      if (error == ENOENT || error == ENOTDIR) {
        info.kind = EntryKind::kNone;
      } else {
        info.kind = error == ENAMETOOLONG ? EntryKind::kTooLong : EntryKind::kUnknown;
      }
      return info;
    }
    info.identity = identity_of(found);
    if (S_ISREG(found.st_mode)) {
      info.kind = EntryKind::kRegular;
    } else if (S_ISDIR(found.st_mode)) {
      info.kind = EntryKind::kDirectory;
    } else if (S_ISLNK(found.st_mode)) {
      info.kind = EntryKind::kSymlink;
    } else {
      info.kind = EntryKind::kOther;
    }
    return info;
  }

  // A read-only mount and an immutable directory are asked first: root
  // passes the access check of any directory, but creates nothing in those.
  HostStatus can_add_file(Directory& dir) override {
    const int fd = fd_of(dir);
    struct statvfs mounted;
    if (::fstatvfs(fd, &mounted) == 0 && (mounted.f_flag & ST_RDONLY) != 0) return HostStatus::failure(EROFS);
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    // Where the file system keeps no such flags, the call fails: nothing to tell.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
      return HostStatus::failure(EPERM);
    }
#endif
    if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return host::errno_failure();
    return HostStatus();
  }

  // Root may fill the blocks kept back for it; any other user may not.
  HostResult<FreeRoom> free_room(Directory& dir) override {
    struct statvfs mounted;
    struct stat found;
    if (::fstatvfs(fd_of(dir), &mounted) != 0 || ::fstat(fd_of(dir), &found) != 0) {
      return host::errno_failure();
    }
    const bool root = ::geteuid() == 0;
    FreeRoom room;
    room.block_size = mounted.f_frsize != 0 ? mounted.f_frsize : mounted.f_bsize;
    room.free_bytes = static_cast<std::uint64_t>(root ? mounted.f_bfree : mounted.f_bavail) * room.block_size;
    // A file system that keeps no count of its files reports none at all.
    if (mounted.f_files != 0) room.free_files = root ? mounted.f_ffree : mounted.f_favail;
    room.device = static_cast<std::uint64_t>(found.st_dev);
    // A file system of at most one link per file (FAT) says so; -1 is no limit.
    room.hard_links = ::fpathconf(fd_of(dir), _PC_LINK_MAX) != 1;
    // A directory that holds blocks of its own grows by its entries: ext4's
    // take 8 bytes and the name rounded up to 4, in blocks that a split
    // leaves half full.
    if (found.st_blocks > 0) room.entry_bytes = 2 * (8 + 32);
#ifdef __linux__
    // ext2 to ext4 number their files within their count of them, and so
    // does tmpfs in a mount that has made fewer; others may go beyond it.
    struct statfs kind;
    if (mounted.f_files != 0 && ::fstatfs(fd_of(dir), &kind) == 0 &&
        (kind.f_type == EXT4_SUPER_MAGIC || kind.f_type == TMPFS_MAGIC)) {
      room.largest_file_number = mounted.f_files;
    }
#endif
    return room;
  }

  bool can_replace(Directory& dir, std::string_view name) override {
    return faccessat(fd_of(dir), CName(name).c_str(), W_OK, AT_EACCESS) == 0 &&
           faccessat(fd_of(dir), ".", W_OK | X_OK, AT_EACCESS) == 0;
  }

  HostStatus sync_directory(Directory& dir) override { return host::sync_fd(fd_of(dir)); }

#ifdef __linux__
  // A thread of its own, left to run, over a descriptor of its own, so that
  // nothing waits for it: a syncfs called later waits for everything
  // written anyway, the background one's writes included. A process forked
  // while one runs starts none of its own.
  void start_write_back(Directory& dir) override {
    static std::atomic<bool> running{false};
    if (running.exchange(true)) return;
    const int fd = ::fcntl(fd_of(dir), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      running = false;
      return;
    }
    try {
      std::thread([fd] {
        (void)::syncfs(fd);
        ::close(fd);
        running = false;
      }).detach();
    } catch (...) {  // no thread to be had (std::system_error, std::bad_alloc): only advice
      ::close(fd);
      running = false;
    }
  }
#endif

  HostStatus sync_file_system(Directory& dir) override {
#ifdef __linux__
    return ::syncfs(fd_of(dir)) == 0 ? HostStatus() : host::errno_failure();
#else
    (void)dir;
    ::sync();
    return HostStatus();
#endif
  }

  HostResult<std::vector<std::string>> list_directory(Directory& dir) override {
    // A description of its own, so that every listing starts at the top.
    const int fd = openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return host::errno_failure();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      const HostStatus failed = host::errno_failure();
      ::close(fd);
      return failed;
    }
    // Closed however the listing ends, a failed allocation of a name included.
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(stream, ::closedir);
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) break;
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    if (error != 0) return HostStatus::failure(error);
    return names;
  }

  LockResult lock_board(Directory& dir, LockMode mode) override {
    return mode == LockMode::kHold ? hold_lock(dir) : probe_lock(fd_of(dir));
  }

  HostResult<fs::path> current_directory() override { return host::current_directory(); }

  Opened<Directory> open_working_directory(const fs::path& shown) override {
    Opened<Directory> result;
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      result.status = host::errno_failure();
      return result;
    }
    result.handle = directory_of(shown, fd);
    return result;
  }

  // A chain of links is followed one link at a time, each looked at by
  // itself, so that a relative target is taken relative to the directory of
  // the link that names it.
  ResolvedPath resolve_links(const fs::path& path) override {
    ResolvedPath result;
    fs::path where = path;
    for (int hops = 0; hops < 40; ++hops) {
      LookedLink link = look_at_link(AT_FDCWD, where.c_str());
      switch (link.look) {
        case LinkLook::kNotLink:
          result.outcome = ResolveOutcome::kResolved;
          result.path = std::move(where);
          return result;
        case LinkLook::kUntrusted:
          result.outcome = ResolveOutcome::kUntrustedLink;
          return result;
        case LinkLook::kFailed:
          result.status = HostStatus::failure(link.error);
          return result;
        case LinkLook::kTrusted:
          break;
      }
      fs::path target(std::move(link.target));
      where = target.is_absolute() ? std::move(target) : where.parent_path() / target;
    }
    result.status = HostStatus::failure(ELOOP);
    return result;
  }
};

}  // namespace

FileSystem& host_file_system() {
  static PosixFileSystem host;
  return host;
}

std::filesystem::path path_from_bytes(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

std::filesystem::path path_from_argument(std::string_view argument) { return path_from_bytes(argument); }

// Another program's open file refuses no call here.
bool held_by_another_program(const HostStatus&, const std::filesystem::path&) { return false; }

bool replacement_held_by_another_program(const HostStatus&, const std::filesystem::path&) { return false; }

std::filesystem::path path_from_name(std::string_view name) { return path_from_bytes(name); }

std::string name_bytes(const std::filesystem::path& name) { return path_bytes(name); }

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

bool is_too_long(const HostStatus& status) { return !status.ok() && status.error() == ENAMETOOLONG; }

}  // namespace tolmere
