// The narrow seam between the converter and the host's file system.
//
// Every file the converter reads or writes goes through a FileSystem, so a test
// can hand in one that fails on purpose (see tests/support) or one that keeps
// files in memory. Nothing here throws: failures come back as null handles,
// false results or empty optionals, and the caller decides what to report.
#ifndef TOLMERE_PLATFORM_FILE_SYSTEM_H_
#define TOLMERE_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmere {

// A file opened for reading bytes, with no translation of line ends.
class InputFile {
 public:
  virtual ~InputFile() = default;

  // Reads up to `capacity` bytes into `out`. Returns the number of bytes read,
  // 0 at the end of the file, or nothing on a read error.
  virtual std::optional<std::size_t> read(char* out, std::size_t capacity) = 0;

  // The file's length in bytes as the host reports it for the open file, or
  // nothing when the host cannot tell.
  virtual std::optional<std::uint64_t> size() = 0;
};

// A file opened for writing bytes unchanged (binary mode on every host).
// Writes may be buffered; a write error may only show at flush or close.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // Appends `bytes`. Returns false when the host refused them.
  virtual bool write(std::string_view bytes) = 0;

  // Pushes everything written so far through to the disk itself. Returns
  // false on failure.
  virtual bool sync() = 0;

  // Flushes and closes the file. Returns false when flushing or closing
  // failed, or when an earlier write failed. Further calls return false.
  // A file that is destroyed without close() is closed quietly.
  virtual bool close() = 0;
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
};

// What stands at a path, the entry itself: a symbolic link is not followed.
enum class EntryKind {
  kNone,  // nothing there
  kRegular,
  kDirectory,
  kSymlink,  // Windows: any name-surrogate reparse point, a junction included
  kOther,    // a device, fifo, socket...
  kTooLong,  // the path is longer than the host takes (a name or the whole path)
  kUnknown,  // the query failed for another reason than the entry being absent
};

// An exclusive lock held on a directory by this process. It is released when
// destroyed, and by the host when the process ends however it ends.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// How an attempt to lock a directory ended.
enum class LockOutcome {
  kLocked,
  kHeld,    // another holder has it, in this process or another
  kFailed,  // any other refusal (no such directory, no permission, ...)
};

struct LockResult {
  LockOutcome outcome = LockOutcome::kFailed;
  std::unique_ptr<DirectoryLock> lock;  // set only for kLocked
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a regular file (or a symbolic link to one) for reading. Returns
  // null when it cannot be opened or names anything else, a directory say.
  virtual std::unique_ptr<InputFile> open_read(const std::filesystem::path& path) = 0;

  // Creates a new file at `path` and never opens, follows or overwrites an
  // entry that is there already, a dangling symbolic link included.
  virtual CreatedFile create_exclusive(const std::filesystem::path& path) = 0;

  // True when `path` could be opened for writing right now. The file is
  // neither created nor changed.
  virtual bool can_open_for_writing(const std::filesystem::path& path) = 0;

  // Gives the file at `path` the permission bits, and where the host allows
  // it the owner and group, of the file at `like`. Returns false when the
  // permission bits could not be set; owner and group are best effort.
  virtual bool copy_attributes(const std::filesystem::path& like, const std::filesystem::path& path) = 0;

  // Renames `from` to `to` in one step, replacing a file at `to`.
  virtual bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Pushes the directory entry changes in `dir` to the disk. Returns false on
  // failure; hosts without such a call report success.
  virtual bool sync_directory(const std::filesystem::path& dir) = 0;

  // Removes the entry at `path`. Returns false when nothing was removed.
  virtual bool remove(const std::filesystem::path& path) = 0;

  // True when there is an entry of any kind at `path`, a symbolic link
  // included even when it points nowhere. A failed query counts as absent.
  virtual bool entry_exists(const std::filesystem::path& path) = 0;

  // Creates the directory `path`; the outcome is deliberately not reported.
  virtual void create_directory(const std::filesystem::path& path) = 0;

  // The process's working directory as an absolute path, or nothing when the
  // host cannot tell.
  virtual std::optional<std::filesystem::path> current_directory() = 0;

  // Where the file behind `path` really lives: `path` itself, or for a
  // symbolic link the file it finally points to. Nothing when it cannot be
  // resolved.
  virtual std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& path) = 0;

  // What kind of entry `path` itself is, a symbolic link not followed.
  // kUnknown when the host cannot tell.
  virtual EntryKind entry_kind(const std::filesystem::path& path) = 0;

  // True when `a` and `b` are the same file, reached through any symbolic or
  // hard link: POSIX compares device and inode after following links, Windows
  // the volume serial number and file index. False when they differ or
  // either cannot be examined (absent, say).
  virtual bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) = 0;

  // Locks the directory `dir` without waiting; two locks on one directory
  // exclude each other, even within one process. POSIX hosts flock() the
  // directory itself (a child forked meanwhile shares the lock); Windows holds
  // `<dir>\.tolmere.lock` open unshared, and it vanishes with the lock.
  virtual LockResult lock_directory(const std::filesystem::path& dir) = 0;

  // Pushes everything written to the file system that holds `dir` to the
  // disk (Linux: syncfs; other POSIX hosts: sync). Windows does nothing and
  // reports success: its files are flushed one by one with OutputFile::sync.
  // False on failure.
  virtual bool sync_file_system(const std::filesystem::path& dir) = 0;

  // The names of the entries of `dir`, without "." and "..", as the host's
  // narrow bytes (path_bytes of each name), in no particular order. Nothing
  // when `dir` cannot be listed to its end.
  virtual std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& dir) = 0;
};

// The real file system of the host the program runs on.
FileSystem& host_file_system();

// `base`, the host's directory separator, then `name`. `base` is a directory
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
// Windows in the ANSI code page, the reverse of path_from_bytes.
std::string path_bytes(const std::filesystem::path& path);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_FILE_SYSTEM_H_
