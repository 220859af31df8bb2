// Replacing a file's content so that the file is never seen half written.
//
// The new content goes to a fresh temporary file beside the old one, which is
// flushed to the disk and then renamed over it in one step. Until the rename
// the old file is untouched; after it the new content is complete. Another
// hard link to the old file keeps the old bytes, as with any editor that
// saves this way.
#ifndef TOLMERE_PLATFORM_REPLACE_FILE_H_
#define TOLMERE_PLATFORM_REPLACE_FILE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/content_hasher.h"
#include "platform/file_system.h"

namespace tolmere {

// Where a run records the temporary files it makes, so that a record of each
// outlives a killed process. Told of every temporary file before it is made
// and again right after, before anything is written to it; a record that
// answers false keeps the file from being made, or gives it up.
class TemporaryRecord {
 public:
  virtual ~TemporaryRecord() = default;
  // Told the path of a temporary file before it is made; false forbids it.
  virtual bool before_making(const std::filesystem::path& temporary) = 0;
  // Told its path and identity right after it is made; false gives it up.
  virtual bool made(const std::filesystem::path& temporary, const FileIdentity& identity) = 0;
};

// Forbids every temporary file: for a place where none could be recorded.
class ForbidTemporaries final : public TemporaryRecord {
 public:
  bool before_making(const std::filesystem::path&) override { return false; }
  bool made(const std::filesystem::path&, const FileIdentity&) override { return false; }
};

// A new content for the file `target` in a directory, written under a
// temporary name (see is_replacement_name) in that directory and put in
// place by one rename. Until commit() the target is untouched; a PendingFile
// that is destroyed without a commit removes its temporary file. The
// directory must outlive it.
class PendingFile {
 public:
  // Creates the temporary file in `dir`, exclusively, passing over names
  // that are taken. With `like`, the open file first gets the permission
  // bits, and where the host allows it the owner and group, of `like`.
  // Nothing on failure, and nothing is left behind; `failure`, when given,
  // then holds the host's refusal. With `record`, each temporary name is
  // told to it before its file is made, and the file made (its identity as
  // created) once it has its attributes; a refusal fails the create with
  // the code of an input/output error.
  static std::unique_ptr<PendingFile> create(FileSystem& files, Directory& dir, std::string_view target,
                                             const FileIdentity* like, HostStatus* failure = nullptr,
                                             TemporaryRecord* record = nullptr);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  OutputFile& out() { return *file_; }
  std::filesystem::path temporary_path() const { return dir_.entry(temporary_); }
  std::filesystem::path target_path() const { return dir_.entry(target_); }
  // The identity of the temporary file, as it was created.
  const FileIdentity& identity() const { return identity_; }

  // Flushes what was written to the disk and closes the file. Fails when
  // any write, the flush or the close failed, with the first failure's code.
  HostStatus finish();

  // The size and hash of every byte written, once finish() succeeded.
  const ContentDigest& content() const { return content_; }

  // Renames the finished file over the target in one step, only while its
  // temporary name still names the file created (another entry put there
  // meanwhile is never renamed into place). Fails when it does not or the
  // rename failed: the target is then untouched and the file still pending.
  HostStatus commit();

  // Closes and removes the temporary file (nothing once committed), while
  // its name still names the file created. Fails when it could not be
  // removed, or something else has taken its name (a code of 0).
  HostStatus abandon();

 private:
  PendingFile(FileSystem& files, Directory& dir, std::string target, std::string temporary,
              std::unique_ptr<OutputFile> file, const FileIdentity& identity);

  FileSystem& files_;
  Directory& dir_;
  std::string target_;
  std::string temporary_;
  std::unique_ptr<OutputFile> file_;  // a HashingOutputFile around the file created
  ContentDigest content_;
  FileIdentity identity_;  // of the file created
  bool settled_ = false;   // committed or abandoned
};

// Writes the new content into the file it is given; returns false as soon as
// a write fails.
using ContentWriter = std::function<bool(OutputFile&)>;

enum class ReplaceOutcome {
  kReplaced,            // the new content is in place and flushed to the disk
  kReplacedNotFlushed,  // in place, but the host failed to flush the directory entry
  kFailed,              // the file is byte for byte as it was, nothing left beside it
};

// How a replacement ended, and for the two failures the host's refusal.
struct Replaced {
  ReplaceOutcome outcome = ReplaceOutcome::kFailed;
  HostStatus status;
};

// Replaces the content of the file `name` in `dir`, which was `read` when it
// was read, with what `write` writes. The file is replaced only when the
// host says the running user could replace it (nothing is opened for writing
// to learn it), and only when `name` still names that same file, unchanged,
// right before the rename; the new file takes the permission bits, and where
// the host allows it the owner and group, of `read`. Once the rename has
// happened it cannot be taken back, so a failed flush of the directory
// afterwards still leaves the new content. With `new_content`, a file put
// in place leaves there the size and hash of its new content; with `record`,
// the temporary file is told to it as PendingFile::create tells it.
// A file the running user could not replace fails with the code of no
// permission; one that is no longer the file read, with a code of 0.
Replaced replace_file(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                      const ContentWriter& write, ContentDigest* new_content = nullptr,
                      TemporaryRecord* record = nullptr);

// True when `name` has the form of the temporary files that replace_file
// creates: hidden, ending in ".tmp", never the name of an export or of a board
// file. One left behind by a killed run can be deleted.
bool is_replacement_name(std::string_view name);

// A fresh name of that form.
std::string replacement_name();

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_REPLACE_FILE_H_
