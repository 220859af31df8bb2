// The narrow seam between the converter and the host's file system.
//
// Every file the converter reads or writes goes through a FileSystem, so a test
// can hand in one that fails on purpose (see tests/support) or one that keeps
// files in memory. Nothing here throws: failures come back as null handles or
// failed statuses, each carrying the host's own error code, and the caller
// decides what to report.
//
// Directories are opened once and every later call names an entry relative to
// the open directory, never by a path looked up again: another user who
// renames or replaces a directory's path meanwhile cannot send a call
// elsewhere. No call follows a symbolic link in such a directory unless it
// says so.
#ifndef TOLMERE_PLATFORM_FILE_SYSTEM_H_
#define TOLMERE_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolmere {

// Success, or a failure with the host's error code: errno on POSIX hosts,
// GetLastError() (or the C runtime's errno) on Windows.
class HostStatus {
 public:
  HostStatus() = default;  // success
  static HostStatus failure(int error) { return HostStatus(true, error); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  // The host's code of a failure; 0 on success or when the host gave none.
  int error() const { return error_; }

 private:
  HostStatus(bool failed, int error) : failed_(failed), error_(error) {}
  bool failed_ = false;
  int error_ = 0;
};

// A value, or the failure that kept the host from giving one.
template <typename T>
class HostResult {
 public:
  HostResult(T value) : value_(std::move(value)) {}                // NOLINT: implicit by design
  HostResult(HostStatus failure) : status_(std::move(failure)) {}  // NOLINT

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T other) const { return value_ ? *value_ : std::move(other); }
  HostStatus status() const { return status_; }

 private:
  std::optional<T> value_;
  HostStatus status_;
};

// What the host knows of a file as one call returns it. Two identities name
// the same file when their device and inode (Windows: volume serial number
// and file index) agree.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // modification time in the host's finest unit
  std::uint32_t mode = 0;     // permission bits (POSIX)
  std::uint32_t owner = 0;    // user and group ids (POSIX)
  std::uint32_t group = 0;
  std::uint64_t links = 1;  // number of hard links
};

// True when `a` and `b` are the same file.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when `a` and `b` are the same file with the same size and
// modification time: nothing was written to it in between, as far as the
// host can tell.
bool same_content(const FileIdentity& a, const FileIdentity& b);

// A file opened for reading bytes, with no translation of line ends.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads up to `capacity` bytes into `out`. Returns the number of bytes read,
  // 0 at the end of the file, or the failure of a read error.
  virtual HostResult<std::size_t> read(char* out, std::size_t capacity) = 0;

  // The identity of the open file now, as the host reports it for the open
  // file itself (its size and modification time included).
  virtual HostResult<FileIdentity> identity() = 0;
};

// A file opened for writing bytes unchanged (binary mode on every host).
// Writes may be buffered; a write error may only show at flush or close.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends `bytes`. Fails when the host refused them.
  virtual HostStatus write(std::string_view bytes) = 0;

  // Hands every byte written so far to the host, the file's own buffer
  // emptied, without waiting for the disk: once it returns, a process killed
  // at any moment has left those bytes in the file. Fails like write().
  virtual HostStatus write_through() = 0;

  // Gives the open file the permission bits of `like` and, where the host
  // allows it, its owner and group. Fails when the permission bits could not
  // be set; owner and group are best effort. Windows sets nothing.
  virtual HostStatus take_attributes(const FileIdentity& like) = 0;

  // The identity of the open file, as the host reports it for the file
  // itself.
  virtual HostResult<FileIdentity> identity() = 0;

  // Pushes everything written so far through to the disk itself.
  virtual HostStatus sync() = 0;

  // Flushes and closes the file. Fails when flushing or closing failed, or
  // when an earlier write failed. Further calls fail. On Windows the file is
  // also pushed to the disk, as sync() does, unless nothing was written since
  // the last sync().
  // A file that is destroyed without close() is closed quietly.
  virtual HostStatus close() = 0;
};

// A directory opened once. Owned by its holder; closed when destroyed. Its
// path serves messages, and the hosts that have no calls relative to an open
// directory (Windows) name its entries by that path.
class Directory {
 public:
  static constexpr std::intptr_t kNoHandle = -1;

  Directory(std::filesystem::path path, std::intptr_t handle, const FileIdentity& identity = {})
      : path_(std::move(path)), handle_(handle), identity_(identity) {}
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::intptr_t handle() const { return handle_; }
  // What the host knew of the directory when it was opened (POSIX hosts).
  const FileIdentity& identity() const { return identity_; }
  // The path of the entry `name` in it, for messages.
  std::filesystem::path entry(std::string_view name) const;

 private:
  std::filesystem::path path_;
  std::intptr_t handle_;
  FileIdentity identity_;
};

// A handle the host opened, or the failure that kept it from opening one.
template <typename T>
struct Opened {
  std::unique_ptr<T> handle;
  HostStatus status;

  explicit operator bool() const { return handle != nullptr; }
  T* operator->() const { return handle.get(); }
};

// How an exclusive create ended.
enum class CreateOutcome {
  kCreated,
  kNameTaken,  // an entry of that name exists already: nothing was touched
  kFailed,     // any other refusal (no directory, no permission, ...)
};

struct CreatedFile {
  CreateOutcome outcome = CreateOutcome::kFailed;
  std::unique_ptr<OutputFile> file;  // set only for kCreated
  HostStatus status;                 // the host's refusal for the others
};

// What stands at a name, the entry itself: a symbolic link is not followed.
enum class EntryKind {
  kNone,  // nothing there
  kRegular,
  kDirectory,
  kSymlink,  // Windows: any name-surrogate reparse point, a junction included
  kOther,    // a device, fifo, socket...
  kTooLong,  // the path is longer than the host takes (a name or the whole path)
  kUnknown,  // the query failed for another reason than the entry being absent
};

struct EntryInfo {
  EntryKind kind = EntryKind::kUnknown;
  FileIdentity identity;  // of the entry itself, for every kind but kNone and kUnknown
  HostStatus status;      // the host's answer; a failure for kNone and kUnknown
};

// Which symbolic link open_subdirectory follows.
enum class LinkRule {
  kNone,     // none: only a directory itself is opened
  kTrusted,  // a link owned by the running user or by root (no one else can
             // plant those), to a directory
};

enum class SubdirectoryOutcome {
  kOpened,
  kAbsent,         // no entry of that name
  kNotDirectory,   // a file, a dangling link, a link to anything but a directory...
  kUntrustedLink,  // a link that the rule does not follow
  kFailed,         // the host refused to open it
};

struct OpenedSubdirectory {
  SubdirectoryOutcome outcome = SubdirectoryOutcome::kFailed;
  std::unique_ptr<Directory> directory;  // set only for kOpened
  HostStatus status;
};

// How resolve_links ended.
enum class ResolveOutcome {
  kResolved,
  kUntrustedLink,  // a link that neither the running user nor root made: not followed
  kFailed,         // the host refused to tell
};

struct ResolvedPath {
  ResolveOutcome outcome = ResolveOutcome::kFailed;
  std::filesystem::path path;  // set only for kResolved
  HostStatus status;           // the host's refusal for kFailed

  explicit operator bool() const { return outcome == ResolveOutcome::kResolved; }
};

// A lock of a board directory held by this process. It is released when
// destroyed, and by the host when the process ends however it ends.
class BoardLock {
 public:
  virtual ~BoardLock() = default;
};

enum class LockMode {
  kHold,   // take the lock and keep it
  kProbe,  // only tell whether some run holds it: nothing is created or held
};

// How an attempt to lock (or probe) a board directory ended.
enum class LockOutcome {
  kLocked,       // held now (kHold), or free (kProbe)
  kHeld,         // another holder has it, in this process or another
  kUnavailable,  // the lock file cannot be made: the directory takes no new file
  kFailed,       // any other refusal: a lock file that is not the run's own, ...
};

struct LockResult {
  LockOutcome outcome = LockOutcome::kFailed;
  std::unique_ptr<BoardLock> lock;  // set only for kLocked with kHold
  HostStatus status;
};

// The room left on the file system that holds a directory, for the running
// user.
struct FreeRoom {
  std::uint64_t block_size = 0;             // the unit in which files take room; 0 when unknown
  std::uint64_t free_bytes = 0;             // what new files may still take
  std::optional<std::uint64_t> free_files;  // new files it may still hold; none where the host keeps no count
  std::uint64_t device = 0;                 // the file system's own id, as FileIdentity::device has it
  // A second name for a file costs no room there: it keeps hard links.
  bool hard_links = true;
  // The most a directory there grows by for a new entry of a name of up to
  // 32 bytes; 0 where directories take no room of their own (tmpfs).
  std::uint64_t entry_bytes = 0;
  // The largest number (inode, file index) a new file there is given: the
  // file system's count of files where it numbers them within it, the
  // largest a number holds where the host cannot tell.
  std::uint64_t largest_file_number = UINT64_MAX;
};

// The name of the lock file in a board directory.
inline constexpr std::string_view kLockFileName = ".tolmere.lock";

// What names a directory across reboots: its inode (Windows: file index) and
// its file system's own identifier (POSIX: fstatvfs's f_fsid where it is not
// zero, else the device; Windows: the volume serial number), which a
// renumbering of devices (NFS, btrfs, LVM) leaves alone.
struct DirectoryKey {
  std::uint64_t volume = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const DirectoryKey&, const DirectoryKey&) = default;
};

// Who owns an entry, as a run asks it of what it will obey.
enum class OwnerStanding {
  kRunningUser,  // the user the process runs as
  kSuperuser,    // root (Windows: the Administrators group, owner of what an elevated
                 // administrator makes): no one else can make what it owns
  kOther,        // any other user or group
  kUnknown,      // the host cannot tell
};

struct EntryOwner {
  OwnerStanding standing = OwnerStanding::kUnknown;
  // POSIX: its group or others may write it. Windows never says so: folders
  // under a drive root let every authenticated user write by inheritance.
  bool others_may_write = false;
  std::string name;  // the owner as its user knows it (a user name, else its number), for messages
};

// True when `name` names one entry of a directory on every host: not empty,
// no separator of either host (a slash or a backslash), no NUL byte, not "." or "..".
bool is_plain_name(std::string_view name);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the directory at `path`, following symbolic links on the way.
  virtual Opened<Directory> open_directory(const std::filesystem::path& path) = 0;

  // Opens the directory `name` in `parent`, following a link only as `rule`
  // allows, and tells what stands there when it does not open it.
  virtual OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) = 0;

  // Creates the directory `name` in `parent` with the permission bits `mode`
  // (less the process's umask) and opens it. A process that runs as root
  // gives it the owner and group of `parent`. Fails, changing nothing, when
  // an entry of that name exists.
  virtual Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) = 0;

  // Creates the directory `name` in `parent` as the running user's own, with
  // mode 0700 whatever the process's umask (a run as root keeps it root's),
  // and opens it. Windows: the directory is made hidden. Fails, changing
  // nothing, when an entry of that name exists.
  virtual Opened<Directory> make_own_directory(Directory& parent, std::string_view name) = 0;

  // Who owns the entry `name` of `dir`, whose identity, as the host gave it
  // for the open entry itself (Directory::identity, InputFile::identity), is
  // `opened`: POSIX hosts answer from `opened` alone, Windows from the
  // security descriptor of the entry's path.
  virtual EntryOwner owner_of(Directory& dir, std::string_view name, const FileIdentity& opened) = 0;

  // The key of the open directory `dir` (see DirectoryKey), or the host's refusal.
  virtual HostResult<DirectoryKey> directory_key(Directory& dir) = 0;
  // Gives the open directory `dir` the permission bits `mode`, whatever the
  // umask (POSIX: fchmod of the open directory). Windows sets nothing.
  virtual HostStatus set_directory_mode(Directory& dir, std::uint32_t mode) = 0;

  // Opens the regular file `name` in `dir` for reading; a symbolic link there
  // is not followed. Fails for anything but a regular file.
  virtual Opened<InputFile> open_read(Directory& dir, std::string_view name) = 0;

  // Creates a new file `name` in `dir` and never opens, follows or overwrites
  // an entry that is there already, a dangling symbolic link included. A
  // process that runs as root gives it the owner and group of `dir`.
  virtual CreatedFile create_exclusive(Directory& dir, std::string_view name) = 0;

  // Renames `from` in `from_dir` to `to` in `to_dir` in one step, replacing
  // what `to` names there. Both are on one file system.
  virtual HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                                 std::string_view to) = 0;

  // Makes `to` in `to_dir` a new hard link to the entry `from` in
  // `from_dir`, itself (a symbolic link is not followed). Fails where the
  // host or the file system has no hard links.
  virtual HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                                std::string_view to) = 0;

  // Removes the entry `name` (not a directory) from `dir`.
  virtual HostStatus remove(Directory& dir, std::string_view name) = 0;

  // What the entry `name` in `dir` is, itself: a symbolic link not followed.
  virtual EntryInfo entry_info(Directory& dir, std::string_view name) = 0;

  // True when the running user could replace the file `name` in `dir` with a
  // new one: write access to the file and to `dir`, as the host tells it
  // without opening anything for writing (POSIX: faccessat with AT_EACCESS;
  // Windows: the read-only attribute and access checks).
  virtual bool can_replace(Directory& dir, std::string_view name) = 0;

  // Success when the running user could create a file in `dir`, as the host
  // tells it without creating anything (POSIX: a read-only mount, an
  // immutable directory where the host keeps the flag, and faccessat with
  // AT_EACCESS; Windows: the directory's attributes, an access check of
  // adding a file and an open of the directory for adding one); otherwise
  // the host's code.
  virtual HostStatus can_add_file(Directory& dir) = 0;

  // The room left on the file system that holds `dir` (POSIX: fstatvfs;
  // Windows: GetDiskFreeSpaceExW of its path), or the host's refusal.
  virtual HostResult<FreeRoom> free_room(Directory& dir) = 0;

  // Pushes the directory's entry changes to the disk. Hosts without such a
  // call report success.
  virtual HostStatus sync_directory(Directory& dir) = 0;

  // Pushes everything written to the file system that holds `dir` to the
  // disk (Linux: syncfs; other POSIX hosts: sync). Windows does nothing and
  // reports success: its files are flushed one by one as they are closed.
  virtual HostStatus sync_file_system(Directory& dir) = 0;

  // Sets the host putting what has been written so far to the file system
  // that holds `dir` on its way to the disk, in the background, so that the
  // next sync_file_system has less left to wait for. Only advice: it
  // promises nothing, fails never, and a start while the last one still runs
  // is dropped (Linux: syncfs in a thread of its own; elsewhere nothing).
  virtual void start_write_back(Directory& dir) { (void)dir; }

  // The names of the entries of `dir`, without "." and "..", as the seam
  // carries names (name_bytes of each), in no particular order. Fails
  // when `dir` cannot be listed to its end.
  virtual HostResult<std::vector<std::string>> list_directory(Directory& dir) = 0;

  // Locks the board directory `dir` without waiting (kHold), or tells
  // whether a run holds it (kProbe). POSIX hosts hold a record lock on the
  // lock file .tolmere.lock in `dir` (Linux: an open file description lock,
  // so that two locks exclude each other even within one process), made
  // with mode 0600 where missing, never followed through a link, and used
  // only when it is a regular file of one link, owned by the running user,
  // root or the owner of `dir`, that no one else may read or write. Windows
  // holds the lock file open unshared, and it vanishes with the lock.
  virtual LockResult lock_board(Directory& dir, LockMode mode) = 0;

  // The refusal to report for a call on the entry `name` in `dir` that
  // outlasted the wait for another program's hold, `failure` being the
  // call's last refusal. Windows, where ERROR_ACCESS_DENIED means either,
  // opens the entry once with the access a removal needs, every sharing
  // allowed: a sharing violation there means that another program holds
  // the file (ERROR_SHARING_VIOLATION is reported); anything else leaves
  // `failure`, a refusal of the file's access list included. Other hosts
  // report `failure`.
  virtual HostStatus refusal_after_wait(Directory& dir, std::string_view name, const HostStatus& failure) {
    (void)dir;
    (void)name;
    return failure;
  }

  // The process's working directory as an absolute path.
  virtual HostResult<std::filesystem::path> current_directory() = 0;

  // Opens the process's working directory itself, named `shown` (its path
  // from current_directory) in messages. Where the host has directory
  // handles this is the directory the process is in, whatever `shown` names
  // by now: a directory on the way renamed or swapped for a link after the
  // path was read cannot send the run elsewhere. Other hosts open `shown`.
  virtual Opened<Directory> open_working_directory(const std::filesystem::path& shown) = 0;

  // Where the file behind `path` really lives: `path` itself, or for a
  // symbolic link the file it finally points to. A link there is followed
  // only when it is one LinkRule::kTrusted follows (the running user's or
  // root's; Windows: the running user's, the Administrators' or the
  // system's), each link of a chain in turn on POSIX hosts; another's gives
  // kUntrustedLink. The directories on the way are taken as the host finds
  // them. Windows gives the path it holds for the file, in the \\?\ form,
  // every link on the way followed and every name spelled as stored on the
  // disk.
  virtual ResolvedPath resolve_links(const std::filesystem::path& path) = 0;
};

// A file system that passes every call on to another one: the base of those that
// change a few calls only (the dry run's, and the tests' own).
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileSystem& target() { return target_; }

  Opened<Directory> open_directory(const std::filesystem::path& path) override {
    return target_.open_directory(path);
  }
  OpenedSubdirectory open_subdirectory(Directory& parent, std::string_view name, LinkRule rule) override {
    return target_.open_subdirectory(parent, name, rule);
  }
  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) override {
    return target_.make_directory(parent, name, mode);
  }
  Opened<Directory> make_own_directory(Directory& parent, std::string_view name) override {
    return target_.make_own_directory(parent, name);
  }
  EntryOwner owner_of(Directory& dir, std::string_view name, const FileIdentity& opened) override {
    return target_.owner_of(dir, name, opened);
  }
  HostResult<DirectoryKey> directory_key(Directory& dir) override { return target_.directory_key(dir); }
  HostStatus set_directory_mode(Directory& dir, std::uint32_t mode) override {
    return target_.set_directory_mode(dir, mode);
  }
  Opened<InputFile> open_read(Directory& dir, std::string_view name) override {
    return target_.open_read(dir, name);
  }
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override {
    return target_.create_exclusive(dir, name);
  }
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override {
    return target_.rename_over(from_dir, from, to_dir, to);
  }
  HostStatus link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                        std::string_view to) override {
    return target_.link_entry(from_dir, from, to_dir, to);
  }
  HostStatus remove(Directory& dir, std::string_view name) override { return target_.remove(dir, name); }
  EntryInfo entry_info(Directory& dir, std::string_view name) override {
    return target_.entry_info(dir, name);
  }
  bool can_replace(Directory& dir, std::string_view name) override { return target_.can_replace(dir, name); }
  HostStatus can_add_file(Directory& dir) override { return target_.can_add_file(dir); }
  HostResult<FreeRoom> free_room(Directory& dir) override { return target_.free_room(dir); }
  HostStatus sync_directory(Directory& dir) override { return target_.sync_directory(dir); }
  HostStatus sync_file_system(Directory& dir) override { return target_.sync_file_system(dir); }
  void start_write_back(Directory& dir) override { target_.start_write_back(dir); }
  HostResult<std::vector<std::string>> list_directory(Directory& dir) override {
    return target_.list_directory(dir);
  }
  LockResult lock_board(Directory& dir, LockMode mode) override { return target_.lock_board(dir, mode); }
  HostStatus refusal_after_wait(Directory& dir, std::string_view name, const HostStatus& failure) override {
    return target_.refusal_after_wait(dir, name, failure);
  }
  HostResult<std::filesystem::path> current_directory() override { return target_.current_directory(); }
  Opened<Directory> open_working_directory(const std::filesystem::path& shown) override {
    return target_.open_working_directory(shown);
  }
  ResolvedPath resolve_links(const std::filesystem::path& path) override {
    return target_.resolve_links(path);
  }

 private:
  FileSystem& target_;
};

// The real file system of the host the program runs on.
FileSystem& host_file_system();

// `base`, the host's directory separator, then the entry name `name`
// (see path_from_name). `base` is a directory
// written without a trailing separator (a drive root D: included), so the
// separator is always put in here.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name);

// `dir` with one trailing separator removed, as the run keeps its working
// directory: a drive root D:\ becomes D:, and join_path puts the separator
// back in.
std::filesystem::path strip_trailing_separator(const std::filesystem::path& dir);

// The path that the host's narrow file calls mean by `bytes`: the bytes
// themselves on POSIX hosts; on Windows the bytes read in the ANSI code page
// (949 on a Korean host), as the C runtime reads a command line argument.
std::filesystem::path path_from_bytes(std::string_view bytes);

// The bytes of `path` as the host names it in narrow text, for messages: on
// Windows in the ANSI code page, the reverse of path_from_bytes; a letter
// the code page lacks becomes its default character ('?').
std::string path_bytes(const std::filesystem::path& path);

// The path a command line argument names. POSIX: its bytes, as
// path_from_bytes. Windows: the argument is argument_from_wide of the word
// of the UTF-16 command line, so every name, one outside the ANSI code page
// included, opens that very file.
std::filesystem::path path_from_argument(std::string_view argument);

// The name of an entry of a directory as the seam's calls take it, and back:
// POSIX: its bytes, as path_from_bytes and path_bytes. Windows: UTF-8, which
// keeps every name Windows allows, one outside the ANSI code page included.
std::filesystem::path path_from_name(std::string_view name);
std::string name_bytes(const std::filesystem::path& name);

// A word of the UTF-16 command line as the run's argument: its UTF-8 form,
// which keeps every name Windows allows (see platform/wide_names.h). Windows
// hosts only.
std::string argument_from_wide(std::wstring_view word);

// True when the host refused a call because a name or the whole path is
// longer than it takes.
bool is_too_long(const HostStatus& status);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_FILE_SYSTEM_H_
