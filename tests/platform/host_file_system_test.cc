// The answers to the queries of the seam, its board locks, the directories
// it opens and the flush of a whole file system: a contract that the host's
// file system keeps on real files and the tests' in-memory one keeps in
// memory (FileSystemContract, run over both), and what only the host does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "support/lock_holder.h"
#include "support/memory_file_system.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

FileSystem& host() { return host_file_system(); }

// The directory at `path`, opened; null when the host cannot open it.
std::unique_ptr<Directory> open_dir(const fs::path& path) { return host().open_directory(path).handle; }

// What the entry `name` of the directory at `dir` is, itself.
EntryKind kind_at(const fs::path& dir, std::string_view name) {
  // The seam addresses an entry as an open directory plus a name, so the directory is opened for
  // each query. One that cannot be opened gives kUnknown, which no caller can mistake for a
  // missing entry (kNone).
  std::unique_ptr<Directory> opened = open_dir(dir);
  return opened ? host().entry_info(*opened, name).kind : EntryKind::kUnknown;
}

// Makes `link` a symbolic link to `target`; false where the host will not
// (Windows without the privilege, or under a Wine that has no such links).
bool make_symlink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Success of the call is not enough: the new entry is read back through the seam and must show
  // as a symlink. Where it does not, the caller gets false and skips its link checks, instead of
  // failing on a host without links.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), kAllowUnprivileged) != 0 &&
         kind_at(link.parent_path(), path_bytes(link.filename())) == EntryKind::kSymlink;
#else
  // The error_code overload does not throw, so a host that refuses the link gives false here
  // rather than an exception that would end the test.
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
#endif
}

// Turns a kind into text, so that a failed EXPECT_STREQ prints words instead of an enum's number.
// The switch has no default, which lets a compiler that warns about unhandled enumerators point
// here when a kind is added; "?" is left for a value outside the list.
const char* kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::kNone:
      return "none";
    case EntryKind::kRegular:
      return "regular";
    case EntryKind::kDirectory:
      return "directory";
    case EntryKind::kSymlink:
      return "symlink";
    case EntryKind::kOther:
      return "other";
    case EntryKind::kTooLong:
      return "too long";
    case EntryKind::kUnknown:
      return "unknown";
  }
  return "?";
}

#ifndef _WIN32
// The effective user is asked for, not the real one, because that is the one the host's permission
// checks go by.
bool running_as_root() { return geteuid() == 0; }
#endif

// --- The contract, on the host's disk and in memory ------------------------

// A file system under test and a fresh directory on it, with the ways a test
// lays out and looks at files there from outside the seam: std::filesystem
// and the host's calls for the host's, the layout calls of the in-memory one.
class Files {
 public:
  // The fixture owns its HostFiles or MemoryFiles through a pointer to this base, so the
  // destructor must be virtual for the temporary directory or the in-memory tree to be cleaned up.
  virtual ~Files() = default;
  virtual FileSystem& seam() = 0;
  virtual const fs::path& dir() const = 0;
  // True where the file system is the Windows host's, whose ways differ.
  virtual bool windows_host() const = 0;
  // True when the running user passes every permission check (root).
  virtual bool superuser() const = 0;
  // The ids that a file made by the running user is expected to carry. Windows has no such ids and
  // answers 0 for both, so a test that compares owners has to skip there first.
  virtual std::uint32_t user() const = 0;
  virtual std::uint32_t group() const = 0;

  // The layout calls return nothing: a failure is reported inside the implementation, by an
  // exception or a gtest assertion. The calls that return bool are those a host may rightly
  // refuse, and the tests turn that false into a skip.
  virtual void write(const fs::path& path, std::string_view bytes) = 0;
  virtual std::optional<std::string> read(const fs::path& path) = 0;
  virtual void make_directory(const fs::path& path) = 0;
  // False where no symbolic link can be made.
  virtual bool symlink(const fs::path& target, const fs::path& link) = 0;
  virtual void hard_link(const fs::path& from, const fs::path& to) = 0;
  virtual void rename(const fs::path& from, const fs::path& to) = 0;
  virtual bool exists(const fs::path& path) = 0;
  virtual void set_mode(const fs::path& path, std::uint32_t mode) = 0;
  // Gives the entry itself to `owner`; false where the running user cannot.
  virtual bool set_owner(const fs::path& path, std::uint32_t owner, std::uint32_t group) = 0;
  // The entry itself, a link not followed; nothing where the host has no
  // such call (Windows) or the entry is missing.
  virtual std::optional<FileIdentity> identity(const fs::path& path) = 0;
  virtual std::vector<std::string> list(const fs::path& path) = 0;
  // Makes `path` the process's working directory; false where it cannot.
  virtual bool set_working_directory(const fs::path& path) = 0;
};

// Lays files out on the real disk under a TempDir of its own. As gtest builds a new fixture for
// each test, no test sees what another one left.
class HostFiles final : public Files {
 public:
  FileSystem& seam() override { return host(); }
  const fs::path& dir() const override { return dir_.path(); }
#ifdef _WIN32
  bool windows_host() const override { return true; }
  bool superuser() const override { return false; }
  std::uint32_t user() const override { return 0; }
  std::uint32_t group() const override { return 0; }
#else
  bool windows_host() const override { return false; }
  bool superuser() const override { return running_as_root(); }
  std::uint32_t user() const override { return geteuid(); }
  std::uint32_t group() const override { return getegid(); }
#endif

  void write(const fs::path& path, std::string_view bytes) override { write_file(path, bytes); }
  std::optional<std::string> read(const fs::path& path) override { return testing::read_file(path); }
  void make_directory(const fs::path& path) override { fs::create_directory(path); }
  bool symlink(const fs::path& target, const fs::path& link) override { return make_symlink(target, link); }
  void hard_link(const fs::path& from, const fs::path& to) override { fs::create_hard_link(from, to); }
  void rename(const fs::path& from, const fs::path& to) override { fs::rename(from, to); }
  bool exists(const fs::path& path) override {
    // symlink_status looks at the entry itself, so a dangling link counts as there. A missing name
    // comes back as a status that fs::exists reads as false, without throwing.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
  }
  void set_mode(const fs::path& path, std::uint32_t mode) override {
    // Without further options fs::permissions replaces the whole mode, and the values of fs::perms
    // are the POSIX octal bits, so 0400 leaves the owner's read permission and clears all others,
    // whatever the umask had made of the file.
    fs::permissions(path, static_cast<fs::perms>(mode));
  }
#ifdef _WIN32
  bool set_owner(const fs::path&, std::uint32_t, std::uint32_t) override { return false; }
  std::optional<FileIdentity> identity(const fs::path&) override { return std::nullopt; }
  bool set_working_directory(const fs::path&) override { return false; }
#else
  bool set_owner(const fs::path& path, std::uint32_t owner, std::uint32_t group) override {
    // Giving files away takes root, so any other user gets false without a try. lchown changes a
    // link itself; chown would change the file behind it and leave the link's owner as it was.
    return running_as_root() && lchown(path.c_str(), owner, group) == 0;
  }
  std::optional<FileIdentity> identity(const fs::path& path) override {
    // A second opinion on what the seam did, taken from the host directly. The mask drops the file
    // type from the mode, so 0100640 becomes 0640. The device is left unset, so the result serves
    // for comparing size, mode, owner, group and links, not for asking whether two names are one
    // file.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    FileIdentity identity;
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.mode = info.st_mode & 07777;
    identity.owner = info.st_uid;
    identity.group = info.st_gid;
    identity.links = info.st_nlink;
    return identity;
  }
  // The working directory belongs to the whole process, so a test that changes it must put the old
  // one back before it ends, or later tests run from a directory that is about to be removed.
  bool set_working_directory(const fs::path& path) override {
    std::error_code error;
    fs::current_path(path, error);
    return !error;
  }
#endif
  std::vector<std::string> list(const fs::path& path) override { return testing::list_dir(path); }

 private:
  TempDir dir_;
};

class MemoryFiles final : public Files {
 public:
  // The members are built in the order they are declared, the file system first and then the path;
  // the body needs both, because "contract" does not exist in the in-memory tree until it is made
  // here.
  MemoryFiles() : dir_(testing::MemoryFileSystem::root() / "contract") { memory_.make_directories(dir_); }

  FileSystem& seam() override { return memory_; }
  const fs::path& dir() const override { return dir_; }
  bool windows_host() const override { return false; }
  bool superuser() const override { return false; }
  // The ids come from a freshly built Options, not from memory_. They fit because memory_ is built
  // without options; if it were given others, these two would have to follow.
  std::uint32_t user() const override { return testing::MemoryFileSystem::Options().user; }
  std::uint32_t group() const override { return testing::MemoryFileSystem::Options().group; }

  void write(const fs::path& path, std::string_view bytes) override {
    // An ASSERT in a void function returns from that function alone. The failure is recorded, but
    // the test body that called it goes on.
    ASSERT_TRUE(memory_.write_file(path, bytes));
  }
  std::optional<std::string> read(const fs::path& path) override { return memory_.read_file(path); }
  void make_directory(const fs::path& path) override { ASSERT_TRUE(memory_.make_directories(path)); }
  bool symlink(const fs::path& target, const fs::path& link) override {
    // The target is handed over as plain bytes and need not exist, which is how the tests make
    // dangling links.
    return memory_.make_symlink(name_bytes(target), link);
  }
  void hard_link(const fs::path& from, const fs::path& to) override {
    ASSERT_TRUE(memory_.make_hard_link(from, to));
  }
  void rename(const fs::path& from, const fs::path& to) override { ASSERT_TRUE(memory_.rename(from, to)); }
  bool exists(const fs::path& path) override { return memory_.entry_at(path).kind != EntryKind::kNone; }
  void set_mode(const fs::path& path, std::uint32_t mode) override {
    ASSERT_TRUE(memory_.set_mode(path, mode));
  }
  bool set_owner(const fs::path& path, std::uint32_t owner, std::uint32_t group) override {
    return memory_.set_owner(path, owner, group);
  }
  std::optional<FileIdentity> identity(const fs::path& path) override {
    // The entry's own information, as the interface asks: a missing name becomes nullopt, to match
    // what lstat's failure gives on the host.
    const EntryInfo info = memory_.entry_at(path);
    if (info.kind == EntryKind::kNone) return std::nullopt;
    return info.identity;
  }
  std::vector<std::string> list(const fs::path& path) override { return memory_.list(path); }
  bool set_working_directory(const fs::path& path) override { return memory_.set_working_directory(path); }

 private:
  testing::MemoryFileSystem memory_;
  fs::path dir_;
};

enum class Where { kHost, kMemory };

// The text becomes the end of each test's name, as in
// OnEither/FileSystemContract.LockBoardProbeCreatesAndHoldsNothing/Host, and can be used in a
// filter. gtest takes only letters, digits and underscores there, and each name once.
std::string where_name(const ::testing::TestParamInfo<Where>& info) {
  return info.param == Where::kHost ? "Host" : "Memory";
}

// Runs a test body against one of the two file systems. The body works through files() for the
// layout and through seam() for the calls under test; both reach the same tree, so what one writes
// the other must see.
class FileSystemContract : public ::testing::TestWithParam<Where> {
 protected:
  FileSystemContract() {
    // gtest sets the parameter before it builds the fixture, so GetParam() can already be used in
    // the constructor.
    if (GetParam() == Where::kHost) {
      files_ = std::make_unique<HostFiles>();
    } else {
      files_ = std::make_unique<MemoryFiles>();
    }
  }

  Files& files() { return *files_; }
  FileSystem& seam() { return files_->seam(); }
  const fs::path& dir() const { return files_->dir(); }
  fs::path at(std::string_view name) const { return dir() / name; }
  // The directory at `path`, opened through the seam.
  std::unique_ptr<Directory> open(const fs::path& path) { return seam().open_directory(path).handle; }
  // Opens the directory anew for each question, so the answer does not depend on a handle that the
  // test opened before it changed something.
  EntryKind kind_of(std::string_view name) {
    std::unique_ptr<Directory> opened = open(dir());
    return opened ? seam().entry_info(*opened, name).kind : EntryKind::kUnknown;
  }

 private:
  std::unique_ptr<Files> files_;
};

INSTANTIATE_TEST_SUITE_P(OnEither, FileSystemContract, ::testing::Values(Where::kHost, Where::kMemory),
                         where_name);

TEST_P(FileSystemContract, EntryInfoDistinguishesFilesDirectoriesAndAbsentNames) {
  files().write(at("file"), "bytes");
  files().make_directory(at("dir"));
  struct Case {
    std::string name;
    EntryKind kind;
  };
  std::vector<Case> cases = {
      {"file", EntryKind::kRegular},
      {"dir", EntryKind::kDirectory},
      {"missing", EntryKind::kNone},
  };
  // The two worlds differ in what makes a name impossible: a wildcard on Windows, length on the
  // others. Both must stay distinct from kNone, because a caller that takes a failed query for
  // absence would go on as if the name were free.
  if (files().windows_host()) {
    // A name that no entry can have is no absence: the query failed.
    cases.push_back({"wild*card", EntryKind::kUnknown});
  } else {
    // "file" is a regular file, so nothing can stand below it. POSIX hosts report this with an
    // error of its own (ENOTDIR) rather than as a missing name, and the seam has to give kNone for
    // it as well.
    cases.push_back({"file/below", EntryKind::kNone});
    // A name too long for any file system is no absence, and said as such.
    cases.push_back({std::string(1000, 'x'), EntryKind::kTooLong});
    // Here the whole path is too long, 5005 bytes, not just one part of it. The directory "wild"
    // does not exist either, yet the answer must be kTooLong and not kNone.
    cases.push_back({"wild/" + std::string(5000, 'x'), EntryKind::kTooLong});
  }
  for (const Case& c : cases) {
    // Cuts the name to 80 characters, so that a failure does not print thousands of x's.
    SCOPED_TRACE(c.name.substr(0, 80));
    EXPECT_STREQ(kind_name(kind_of(c.name)), kind_name(c.kind));
  }
}

TEST_P(FileSystemContract, EntryInfoDoesNotFollowSymbolicLinks) {
  files().write(at("file"), "bytes");
  files().make_directory(at("dir"));
  // The first link decides whether this host makes links at all. Once it has, the other two are
  // asserted: their failure is a failure of the test and no reason to skip.
  if (!files().symlink(at("file"), at("to-file"))) GTEST_SKIP() << "no symbolic links on this host";
  ASSERT_TRUE(files().symlink(at("dir"), at("to-dir")));
  ASSERT_TRUE(files().symlink(at("nowhere"), at("dangling")));
  for (const char* name : {"to-file", "to-dir", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_STREQ(kind_name(kind_of(name)), "symlink");
  }
}

TEST_P(FileSystemContract, EntryInfoTellsOneFileThroughAnyNameAndTwoFilesApart) {
  files().write(at("file"), "bytes");
  // The twin has the same bytes and so the same size. If same_file went by content or size, it
  // would take the two for one file, and the check below would fail.
  files().write(at("twin"), "bytes");
  files().hard_link(at("file"), at("hard"));
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  const FileIdentity file = seam().entry_info(*opened, "file").identity;
  EXPECT_TRUE(same_file(file, seam().entry_info(*opened, "hard").identity));
  EXPECT_FALSE(same_file(file, seam().entry_info(*opened, "twin").identity));
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.links, 2u);
  Opened<InputFile> read = seam().open_read(*opened, "hard");
  ASSERT_TRUE(read);
  const HostResult<FileIdentity> open_identity = read->identity();
  ASSERT_TRUE(open_identity);
  // The identity asked of the open file must agree with the one asked of a name, even though the
  // file was opened by its other name. This is what lets a caller check that what it opened is
  // what it had looked at.
  EXPECT_TRUE(same_content(*open_identity, file));
}

TEST_P(FileSystemContract, OpenReadFailsWithTheHostsCodeAndNeverFollowsALink) {
  files().write(at("file"), "bytes");
  files().make_directory(at("dir"));
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  const Opened<InputFile> missing = seam().open_read(*opened, "missing");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.status.ok());
  EXPECT_NE(missing.status.error(), 0);
  EXPECT_FALSE(seam().open_read(*opened, "dir"));
  Opened<InputFile> file = seam().open_read(*opened, "file");
  ASSERT_TRUE(file);
  char bytes[8] = {};
  // The buffer holds 8 bytes and the file 5, so a read may come back short. The string is built
  // from the count returned, not from the buffer's size.
  const HostResult<std::size_t> got = file->read(bytes, sizeof bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(bytes, *got), "bytes");
  // The link check stands last, because GTEST_SKIP leaves the test: on a host without links
  // everything above has run by then.
  if (!files().symlink(at("file"), at("link"))) GTEST_SKIP() << "no symbolic links on this host";
  EXPECT_FALSE(seam().open_read(*opened, "link"));
}

TEST_P(FileSystemContract, CallsStayInTheDirectoryOpenedWhenItsPathIsReplaced) {
  files().make_directory(at("board"));
  std::unique_ptr<Directory> opened = open(at("board"));
  ASSERT_TRUE(opened);
  // After these two steps the path "board" names a new, empty directory, while the handle was
  // opened on the one now called "moved". Where the file lands shows whether the seam works from
  // the handle or looks the path up again.
  files().rename(at("board"), at("moved"));
  files().make_directory(at("board"));
  CreatedFile created = seam().create_exclusive(*opened, "new");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  created.file->close();
  if (files().windows_host()) {
    // Windows names entries by the directory's path.
    EXPECT_TRUE(files().exists(at("board") / "new"));
  } else {
    EXPECT_TRUE(files().exists(at("moved") / "new"));
    EXPECT_FALSE(files().exists(at("board") / "new"));
  }
}

TEST_P(FileSystemContract, CreateExclusiveNeverTouchesAnEntryThatIsThere) {
  files().write(at("file"), "kept");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  CreatedFile taken = seam().create_exclusive(*opened, "file");
  EXPECT_EQ(taken.outcome, CreateOutcome::kNameTaken);
  EXPECT_FALSE(taken.file);
  EXPECT_EQ(files().read(at("file")), "kept");
  if (files().symlink(at("nowhere"), at("dangling"))) {
    // A link that leads nowhere still takes the name. An implementation that followed it would
    // create "nowhere" through the link, so the next line checks that this file has not appeared.
    EXPECT_EQ(seam().create_exclusive(*opened, "dangling").outcome, CreateOutcome::kNameTaken);
    EXPECT_FALSE(files().exists(at("nowhere")));
  }
  CreatedFile created = seam().create_exclusive(*opened, "new");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  ASSERT_TRUE(created.file->write("one ") && created.file->write("two") && created.file->close());
  EXPECT_EQ(files().read(at("new")), "one two");
  // Once closed, the file must refuse a write with a failure, not accept bytes that would go
  // nowhere.
  EXPECT_FALSE(created.file->write("more"));
}

TEST_P(FileSystemContract, RenameOverReplacesTheTargetAndRemoveTakesOneName) {
  files().write(at("old"), "old");
  files().write(at("new"), "new");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  // The identity is taken before the rename, so that the later check can tell a real rename from a
  // copy: the bytes of a copy would match, but it would be another file.
  const FileIdentity moved = seam().entry_info(*opened, "new").identity;
  ASSERT_TRUE(seam().rename_over(*opened, "new", *opened, "old"));
  EXPECT_EQ(files().read(at("old")), "new");
  EXPECT_FALSE(files().exists(at("new")));
  EXPECT_TRUE(same_file(seam().entry_info(*opened, "old").identity, moved));
  // A rename whose source is missing must fail and leave the target alone. The next step depends
  // on that, since it links "old", which has to be there still and hold "new".
  EXPECT_FALSE(seam().rename_over(*opened, "missing", *opened, "old"));
  ASSERT_TRUE(seam().link_entry(*opened, "old", *opened, "kept"));
  EXPECT_FALSE(seam().link_entry(*opened, "old", *opened, "kept"));  // the name is taken
  ASSERT_TRUE(seam().remove(*opened, "old"));
  EXPECT_FALSE(seam().remove(*opened, "old"));
  EXPECT_EQ(files().read(at("kept")), "new");
  // The link count went from 1 to 2 with link_entry and back to 1 with the removal of "old".
  // Removing a name takes that one name; the bytes live on under "kept".
  EXPECT_EQ(seam().entry_info(*opened, "kept").identity.links, 1u);
}

TEST_P(FileSystemContract, OpenSubdirectoryTellsWhatStandsThere) {
  files().make_directory(at("dir"));
  files().write(at("file"), "");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  EXPECT_EQ(seam().open_subdirectory(*opened, "dir", LinkRule::kNone).outcome, SubdirectoryOutcome::kOpened);
  EXPECT_EQ(seam().open_subdirectory(*opened, "missing", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kAbsent);
  EXPECT_EQ(seam().open_subdirectory(*opened, "file", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kNotDirectory);
  if (!files().symlink(at("dir"), at("to-dir"))) GTEST_SKIP() << "no symbolic links on this host";
  ASSERT_TRUE(files().symlink(at("file"), at("to-file")));
  ASSERT_TRUE(files().symlink(at("nowhere"), at("dangling")));
  // Under LinkRule::kNone even a good link to a real directory, made by the running user, is
  // refused. The same link is followed further down under kTrusted, so it is the rule that decides
  // and not the link.
  EXPECT_EQ(seam().open_subdirectory(*opened, "to-dir", LinkRule::kNone).outcome,
            SubdirectoryOutcome::kUntrustedLink);
  // The tests' own links: made by the running user.
  OpenedSubdirectory followed = seam().open_subdirectory(*opened, "to-dir", LinkRule::kTrusted);
  ASSERT_EQ(followed.outcome, SubdirectoryOutcome::kOpened);
  // Creating a file through the followed handle shows which directory was really opened: it must
  // appear in "dir", the link's target.
  CreatedFile inside = seam().create_exclusive(*followed.directory, "inside");
  ASSERT_EQ(inside.outcome, CreateOutcome::kCreated);
  inside.file->close();
  EXPECT_TRUE(files().exists(at("dir") / "inside"));
  EXPECT_EQ(seam().open_subdirectory(*opened, "to-file", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kNotDirectory);
  // A trusted link that leads nowhere is kNotDirectory, while a name with no entry is kAbsent. The
  // difference matters to a caller that would make the directory when it is absent: here the name
  // is taken by the link.
  EXPECT_EQ(seam().open_subdirectory(*opened, "dangling", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kNotDirectory);
}

TEST_P(FileSystemContract, OpenSubdirectoryDoesNotFollowALinkAnotherUserMade) {
  files().make_directory(at("dir"));
  if (!files().symlink(at("dir"), at("planted"))) GTEST_SKIP() << "no symbolic links on this host";
  // Changes the owner of the link and not of the directory behind it, so the refusal below can
  // come only from who made the link. On the host this needs root; elsewhere the test ends here.
  if (!files().set_owner(at("planted"), 65534, 65534))
    GTEST_SKIP() << "giving a link to another user needs root";
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  EXPECT_EQ(seam().open_subdirectory(*opened, "planted", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kUntrustedLink);
  // Root's own link is followed.
  ASSERT_TRUE(files().set_owner(at("planted"), 0, 0));
  EXPECT_EQ(seam().open_subdirectory(*opened, "planted", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kOpened);
}

TEST_P(FileSystemContract, TakeAttributesSetsModeOwnerAndGroupOnTheOpenFile) {
  if (files().windows_host()) GTEST_SKIP() << "Windows sets no permission bits";
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  CreatedFile created = seam().create_exclusive(*opened, "file");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  // The name is taken by something else at once: the open file is changed,
  // not what the name now shows.
  files().rename(at("file"), at("moved"));
  files().write(at("file"), "victim");
  // The mode is set outright, since the umask may have shaped the one the file was created with,
  // and the test later expects exactly 0644 to be left.
  files().set_mode(at("file"), 0644);
  FileIdentity like;
  like.mode = 0640;
  // Root takes ids unlike its own, so that a change of owner and group really shows. Any other
  // user may not give files away and asks for the ids the file has already; for such a user the
  // mode is the part that is tested.
  like.owner = files().superuser() ? 65534 : files().user();
  like.group = files().superuser() ? 65533 : files().group();
  ASSERT_TRUE(created.file->take_attributes(like));
  created.file->close();
  const std::optional<FileIdentity> moved = files().identity(at("moved"));
  const std::optional<FileIdentity> victim = files().identity(at("file"));
  ASSERT_TRUE(moved && victim);
  EXPECT_EQ(moved->mode, 0640u);
  EXPECT_EQ(moved->owner, like.owner);
  EXPECT_EQ(moved->group, like.group);
  EXPECT_EQ(victim->mode, 0644u);
  EXPECT_EQ(victim->owner, files().user());
}

TEST_P(FileSystemContract, CanReplaceAsksWithoutOpeningAnything) {
  files().write(at("file"), "bytes");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(seam().can_replace(*opened, "file"));
  EXPECT_FALSE(seam().can_replace(*opened, "missing"));
  if (files().superuser()) return;  // root may write anything
  // With 0400 the owner may read but not write. On POSIX a rename over the file would need
  // permission on the directory alone, so this shows that can_replace heeds the file's own mode
  // too.
  files().set_mode(at("file"), 0400);
  EXPECT_FALSE(seam().can_replace(*opened, "file"));
}

TEST_P(FileSystemContract, ListDirectoryNamesEveryEntryOnce) {
  files().write(at("index.cgi"), "");
  files().write(at("count.cgi"), "");
  files().make_directory(at("data"));
  // A file one level down, which must not turn up in the listing: list_directory names the entries
  // of the one directory and does not go into "data".
  files().write(at("data") / "inside.cgi", "");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  for (int listing = 0; listing < 2; ++listing) {  // each listing starts at the top
    HostResult<std::vector<std::string>> names = seam().list_directory(*opened);
    ASSERT_TRUE(names);
    // Hosts list entries in no set order, so the names are sorted before they are compared.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"count.cgi", "data", "index.cgi"}));
  }

  files().make_directory(at("empty"));
  std::unique_ptr<Directory> empty = open(at("empty"));
  ASSERT_TRUE(empty);
  // An empty directory is a success with no names, not a failure, and the "." and ".." that hosts
  // keep are not among the names.
  EXPECT_EQ(*seam().list_directory(*empty), std::vector<std::string>{});
}

TEST_P(FileSystemContract, ListDirectoryGivesNamesAsTheHostsBytes) {
  // "board" in Korean, in code page 949: as bytes on POSIX hosts, read in
  // the ANSI code page on Windows, where the seam carries it in UTF-8.
  const std::string korean = "\xb0\xd4\xbd\xc3\xc6\xc7.asc";
  files().write(dir() / path_from_bytes(korean), "");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  const HostResult<std::vector<std::string>> names = seam().list_directory(*opened);
  ASSERT_TRUE(names);
  // The expected name takes the same way from bytes to path and back that the layout took. On
  // POSIX that gives the raw bytes again; on Windows it gives the UTF-8 form, so one expectation
  // serves both.
  EXPECT_EQ(*names, std::vector<std::string>{name_bytes(path_from_bytes(korean))});
}

TEST_P(FileSystemContract, OpenDirectoryFailsForWhatIsNoDirectory) {
  files().write(at("file"), "");
  EXPECT_FALSE(seam().open_directory(at("missing")));
  EXPECT_FALSE(seam().open_directory(at("file")));
  // The failure also has to carry a status that is not ok, so that a caller has an error to report
  // beside the empty handle.
  EXPECT_FALSE(seam().open_directory(at("missing")).status.ok());
}

// The working directory is opened itself, not looked up again by its path:
// when the path names another directory by now (a directory on the way
// renamed, a link swapped in), what the run writes still lands where the
// process is, under the name the path gave for messages.
TEST_P(FileSystemContract, OpenWorkingDirectoryOpensWhereTheProcessIsWhateverThePathNamesByNow) {
  if (files().windows_host()) GTEST_SKIP() << "Windows opens the working directory by its path";
  files().make_directory(at("here"));
  files().make_directory(at("elsewhere"));
  const fs::path before = fs::current_path();
  ASSERT_TRUE(files().set_working_directory(at("here")));
  Opened<Directory> opened = seam().open_working_directory(at("elsewhere"));
  // Put back before the first assertion that could leave the test, because the change would
  // otherwise stay with the process and reach the tests that follow.
  fs::current_path(before);
  ASSERT_TRUE(opened);
  // The handle goes by the path it was given, although that path names another directory. The file
  // made below shows where the handle really leads: it must land in "here".
  EXPECT_EQ(opened.handle->path(), at("elsewhere"));
  CreatedFile created = seam().create_exclusive(*opened.handle, "made");
  ASSERT_TRUE(created.file);
  ASSERT_TRUE(created.file->close());
  EXPECT_TRUE(files().exists(at("here") / "made"));
  EXPECT_FALSE(files().exists(at("elsewhere") / "made"));
}

TEST_P(FileSystemContract, SyncFileSystemSucceedsOnAWritableDirectory) {
  files().write(at("file"), "bytes");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(seam().sync_file_system(*opened));
  EXPECT_TRUE(seam().sync_directory(*opened));
}

TEST_P(FileSystemContract, FreeRoomTellsTheDeviceOfTheDirectorysFiles) {
  files().write(at("file"), "bytes");
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  const HostResult<FreeRoom> room = seam().free_room(*opened);
  ASSERT_TRUE(room);
  EXPECT_GT(room->free_bytes, 0u);
  if (!files().windows_host()) {
    // The device given with the free room must equal the one in a file's identity, so that the two
    // can be matched to tell which files share that room.
    EXPECT_EQ(room->device, seam().entry_info(*opened, "file").identity.device);
  }
}

TEST_P(FileSystemContract, LockBoardHoldsASecondLockUntilTheFirstGoes) {
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  LockResult first = seam().lock_board(*opened, LockMode::kHold);
  ASSERT_EQ(first.outcome, LockOutcome::kLocked);
  ASSERT_TRUE(first.lock);
  // Both locks are asked for by the same process through the same handle. A lock that belongs to
  // the process as a whole, like a POSIX fcntl record lock, would be granted twice here; the seam
  // must tell two holders apart even within one process.
  LockResult second = seam().lock_board(*opened, LockMode::kHold);
  EXPECT_EQ(second.outcome, LockOutcome::kHeld);
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(seam().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kHeld);

  // Destroying the lock object is what releases the board. The probe that follows must not keep
  // it, or the third lock would find it held.
  first.lock.reset();
  EXPECT_EQ(seam().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kLocked);
  LockResult third = seam().lock_board(*opened, LockMode::kHold);
  EXPECT_EQ(third.outcome, LockOutcome::kLocked);
  EXPECT_TRUE(third.lock);
}

TEST_P(FileSystemContract, LockBoardProbeCreatesAndHoldsNothing) {
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  LockResult probe = seam().lock_board(*opened, LockMode::kProbe);
  EXPECT_EQ(probe.outcome, LockOutcome::kLocked);
  // For a probe, kLocked means that the lock could have been had: there is no lock object to keep.
  // A caller must go by the outcome here, since a null lock is no sign of failure.
  EXPECT_FALSE(probe.lock);
  EXPECT_EQ(files().list(dir()), std::vector<std::string>{});
}

// The lock file of the POSIX host's way, which the in-memory file system
// keeps too.
TEST_P(FileSystemContract, LockBoardLockFileIsTheRunsOwnAndStays) {
  if (files().windows_host()) GTEST_SKIP() << "Windows's lock file goes with the lock";
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  { ASSERT_EQ(seam().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kLocked); }
  const fs::path lock = at(".tolmere.lock");
  ASSERT_EQ(seam().entry_info(*opened, ".tolmere.lock").kind, EntryKind::kRegular);
  const std::optional<FileIdentity> info = files().identity(lock);
  ASSERT_TRUE(info);
  // The mask picks the permissions of the group and of others: 0600 leaves 0, while 0644 would
  // leave 0044. The file must be closed to both from the moment the seam makes it.
  EXPECT_EQ(info->mode & 0077, 0u);
  EXPECT_EQ(info->size, 0u);
  // Used again as it is: never truncated or changed.
  files().write(lock, "kept");
  files().set_mode(lock, 0600);
  // The result is a temporary, so the lock is released when this statement ends. The bytes written
  // above must have come through both the taking and the release.
  ASSERT_EQ(seam().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kLocked);
  EXPECT_EQ(files().read(lock), "kept");
}

// An existing lock file that someone else could have made, or could open,
// is not used: the run cannot lock the board.
TEST_P(FileSystemContract, LockBoardRefusesALockFileAnotherUserCouldHold) {
  if (files().windows_host()) GTEST_SKIP() << "Windows makes its lock file anew";
  // Each case spoils one property of a lock file that would otherwise do: a regular file with one
  // link, owned by the running user, with mode 0600. So each refusal can be laid to that one
  // property.
  struct Case {
    const char* what;
    // A plain function pointer, which a lambda without captures turns into. The test's files are
    // therefore passed in instead of captured.
    void (*make)(Files& files, const fs::path& lock);
  };
  const Case cases[] = {
      {"a symbolic link",
       [](Files& files, const fs::path& lock) {
         ASSERT_TRUE(files.symlink(lock.parent_path() / "real", lock));
       }},
      {"a directory", [](Files& files, const fs::path& lock) { files.make_directory(lock); }},
      {"a second link",
       [](Files& files, const fs::path& lock) {
         files.write(lock, "");
         files.set_mode(lock, 0600);
         files.hard_link(lock, lock.parent_path() / "other");
       }},
      {"readable by others",
       [](Files& files, const fs::path& lock) {
         files.write(lock, "");
         files.set_mode(lock, 0644);
       }},
      {"writable by its group",
       [](Files& files, const fs::path& lock) {
         files.write(lock, "");
         files.set_mode(lock, 0620);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's text is also the name of its board directory, so each case starts from a fresh
    // one and no lock file is carried over to the next.
    const fs::path board = at(c.what);
    files().make_directory(board);
    // Gives the symbolic link of the first case a real file to point at. The refusal then comes
    // from its being a link, and not from a target that is missing.
    files().write(board / "real", "");
    c.make(files(), board / ".tolmere.lock");
    std::unique_ptr<Directory> opened = open(board);
    ASSERT_TRUE(opened);
    EXPECT_EQ(seam().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kFailed);
    // A probe must come to the same verdict as a real lock; otherwise it would promise a lock that
    // the hold then fails to get.
    EXPECT_EQ(seam().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kFailed);
  }
}

TEST_P(FileSystemContract, LockBoardRefusesALockFileOfAnotherUser) {
  if (files().windows_host()) GTEST_SKIP() << "Windows makes its lock file anew";
  files().write(at(".tolmere.lock"), "");
  files().set_mode(at(".tolmere.lock"), 0600);
  if (!files().set_owner(at(".tolmere.lock"), 65534, 65534))
    GTEST_SKIP() << "giving a file to another user needs root";
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  EXPECT_EQ(seam().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kFailed);
  // Unless that user owns the board directory.
  ASSERT_TRUE(files().set_owner(dir(), 65534, 65534));
  // The lock file has not changed since the refusal above; only the directory's owner has. Who
  // owns the board is thus part of the decision, along with the lock file's own owner.
  EXPECT_EQ(seam().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kLocked);
}

TEST_P(FileSystemContract, LockBoardGoesOnWithoutALockInADirectoryThatTakesNoNewFile) {
  if (files().windows_host()) GTEST_SKIP() << "Windows sets no permission bits";
  std::unique_ptr<Directory> opened = open(dir());
  ASSERT_TRUE(opened);
  files().set_mode(dir(), 0555);
  const LockOutcome outcome = seam().lock_board(*opened, LockMode::kHold).outcome;
  // The permission comes back before anything is checked, because the temporary directory has to
  // be writable again to be cleaned up. The outcome is kept in a variable for that reason.
  files().set_mode(dir(), 0755);
  if (files().superuser()) {
    EXPECT_EQ(outcome, LockOutcome::kLocked);  // root writes anywhere
  } else {
    // No lock file can be made here, and that is kUnavailable, not kFailed: by this the caller can
    // tell a board where locking is impossible from one whose lock file is not to be used.
    EXPECT_EQ(outcome, LockOutcome::kUnavailable);
  }
}

// A board directory far below the root: every call of the seam works at a
// depth past the 259 characters that Windows' file calls stop at unless they
// are given the \\?\ form (under Wine, which has no such limit, this shows
// that the form reaches the same files).
TEST_P(FileSystemContract, EveryCallWorksPast259Characters) {
  Opened<Directory> deep = seam().open_directory(dir());
  ASSERT_TRUE(deep);
  // Each round adds a separator and a 27-character name, 28 in all, so a start of 40 characters
  // reaches 320 after ten rounds. Each single name stays far below the usual limit of 255; it is
  // the whole path that grows long.
  for (int i = 0; deep->path().native().size() < 300; ++i) {
    Opened<Directory> deeper =
        seam().make_directory(*deep.handle, "directory-of-a-deep-board-" + std::to_string(i), 0777);
    ASSERT_TRUE(deeper) << deeper.status.error();
    // The new handle was made from the old one, which therefore has to live until this assignment
    // replaces it.
    deep = std::move(deeper);
  }
  Directory& board = *deep.handle;
  EXPECT_TRUE(seam().open_directory(board.path()));
  CreatedFile created = seam().create_exclusive(board, "index.cgi.new");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  ASSERT_TRUE(created.file->write("<!--EOF-->\n") && created.file->sync() && created.file->close());
  ASSERT_TRUE(seam().rename_over(board, "index.cgi.new", board, "index.cgi"));
  EXPECT_EQ(seam().entry_info(board, "index.cgi.new").kind, EntryKind::kNone);
  const EntryInfo target = seam().entry_info(board, "index.cgi");
  EXPECT_EQ(target.kind, EntryKind::kRegular);
  // Ten characters of "<!--EOF-->" and the newline make 11 bytes; a newline translated on its way
  // to the disk would make 12.
  EXPECT_EQ(target.identity.size, 11u);
  EXPECT_TRUE(seam().can_replace(board, "index.cgi"));
  Opened<InputFile> input = seam().open_read(board, "index.cgi");
  ASSERT_TRUE(input);
  HostResult<FileIdentity> identity = input->identity();
  ASSERT_TRUE(identity);
  EXPECT_TRUE(same_file(*identity, target.identity));
  // Closes the reader before the file is linked and removed below, so that no open handle stands
  // in the way on hosts that mind one.
  input.handle.reset();
  ASSERT_TRUE(seam().link_entry(board, "index.cgi", board, "index.cgi.kept"));
  HostResult<std::vector<std::string>> names = seam().list_directory(board);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  // The listing comes before the lock on purpose: on POSIX hosts the lock file stays in the
  // directory and would be a third name here.
  EXPECT_EQ(*names, (std::vector<std::string>{"index.cgi", "index.cgi.kept"}));
  LockResult lock = seam().lock_board(board, LockMode::kHold);
  EXPECT_EQ(lock.outcome, LockOutcome::kLocked);
  lock.lock.reset();
  EXPECT_TRUE(seam().remove(board, "index.cgi"));
  EXPECT_TRUE(seam().remove(board, "index.cgi.kept"));
  EXPECT_EQ(seam().entry_info(board, "index.cgi").kind, EntryKind::kNone);
  const ResolvedPath resolved = seam().resolve_links(board.path());
  EXPECT_TRUE(resolved) << resolved.status.error();
}

// --- What only the host does -------------------------------------------

TEST(EntryInfo, DevicesAreOther) {
#ifdef _WIN32
  GTEST_SKIP() << "no device has a path of its own in the file system here";
#else
  EXPECT_STREQ(kind_name(kind_at("/dev", "null")), "other");
#endif
}

#ifndef _WIN32

// Each link of a chain to the export is followed only when the running
// user or root made it: one of anyone else, first or further on, ends the
// chain there.
TEST(ResolveLinks, FollowsOnlyLinksTheRunningUserOrRootMade) {
  if (!running_as_root()) GTEST_SKIP() << "links of other users need root";
  struct Case {
    const char* name;
    std::vector<uid_t> owners;  // of the links, the name given first
    bool unprivileged;          // resolved by nobody (65534) instead of root
    ResolveOutcome outcome;
  };
  const Case cases[] = {
      {"root's link, resolved by root", {0}, false, ResolveOutcome::kResolved},
      {"root's link to root's link, resolved by root", {0, 0}, false, ResolveOutcome::kResolved},
      {"nobody's link, resolved by root", {65534}, false, ResolveOutcome::kUntrustedLink},
      {"root's link to nobody's link, resolved by root", {0, 65534}, false, ResolveOutcome::kUntrustedLink},
      {"root's link, resolved by nobody", {0}, true, ResolveOutcome::kResolved},
      {"nobody's own link, resolved by nobody", {65534}, true, ResolveOutcome::kResolved},
      {"another user's link, resolved by nobody", {65533}, true, ResolveOutcome::kUntrustedLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // User 65534 has to get through this directory to reach the links, so the group and others are
    // given read and search permission. Without it the unprivileged cases could fail for want of
    // access, whoever made the links.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    write_file(dir / "export.asc", "conf.LastNum=0\n");
    // link0 -> link1 -> ... -> export.asc, each target relative to its link.
    for (std::size_t i = 0; i < c.owners.size(); ++i) {
      // For the owners {0, 65534} this makes link0 point to link1 and link1 to export.asc: the
      // last link leads to the export, each earlier one to the next link.
      const std::string target = i + 1 < c.owners.size() ? "link" + std::to_string(i + 1) : "export.asc";
      const fs::path link = dir / ("link" + std::to_string(i));
      fs::create_symlink(target, link);
      // Gives the link itself to its owner, since lchown does not follow it. The export stays with
      // root in all cases, so only the links' owners vary.
      ASSERT_EQ(lchown(link.c_str(), c.owners[i], c.owners[i]), 0);
    }
    // Answers with a plain int, so that the same function can run here or under the other user. 9
    // marks a chain that was resolved but ended at some other path than the export.
    const auto resolve = [&dir] {
      const ResolvedPath resolved = host().resolve_links(dir / "link0");
      if (resolved && resolved.path != dir / "export.asc") return 9;
      return static_cast<int>(resolved.outcome);
    };
    EXPECT_EQ(c.unprivileged ? testing::run_unprivileged(resolve) : resolve(), static_cast<int>(c.outcome));
  }
}

TEST(RunAsRoot, NewFilesAndDirectoriesTakeTheOwnerOfTheirDirectory) {
  if (!running_as_root()) GTEST_SKIP() << "only root can give files away";
  struct Owner {
    uid_t user;
    gid_t group;
  };
  // A user's board; root's own board directory given to the web server's
  // group; a user's board in root's group.
  for (const Owner owner : {Owner{65534, 65533}, Owner{0, 65533}, Owner{65534, 0}}) {
    SCOPED_TRACE(std::to_string(owner.user) + ":" + std::to_string(owner.group));
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), owner.user, owner.group), 0);
    std::unique_ptr<Directory> opened = open_dir(dir.path());
    ASSERT_TRUE(opened);
    CreatedFile created = host().create_exclusive(*opened, "file");
    ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
    created.file->close();
    Opened<Directory> made = host().make_directory(*opened, "sub", 0700);
    ASSERT_TRUE(made);
    for (const char* name : {"file", "sub"}) {
      SCOPED_TRACE(name);
      struct stat info;
      // lstat asks the host itself, so the check does not rest on what the seam says about its own
      // entries.
      ASSERT_EQ(lstat((dir / name).c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, owner.user);
      EXPECT_EQ(info.st_gid, owner.group);
    }
  }
}

// A user who may not give a file to its old owner still gives it the old
// group when the user belongs to that group: a rewritten file stays
// readable to the group it was shared with.
TEST(TakeAttributes, KeepsTheGroupWhenTheOwnerCannotBeKept) {
  if (!running_as_root()) GTEST_SKIP() << "making a user of two groups needs root";
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  // Giving up root cannot be undone, so it happens in a child process and the tests that follow
  // keep their rights. Each return value names the step that went wrong; 0 means that all held.
  const int outcome = testing::run_in_child([&dir] {
    const gid_t groups[] = {65534, 65533};
    // The order matters: setgroups and setgid need root, which setuid gives up, so the user comes
    // last.
    if (setgroups(2, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 255;
    std::unique_ptr<Directory> opened = open_dir(dir.path());
    if (!opened) return 1;
    CreatedFile created = host().create_exclusive(*opened, "file");
    if (created.outcome != CreateOutcome::kCreated) return 2;
    FileIdentity like;
    like.mode = 0640;
    // The old owner is root, which user 65534 cannot give the file to. The group 65533 is one of
    // its own, so that part can be kept.
    like.owner = 0;
    like.group = 65533;
    // take_attributes must report success even though the owner could not be kept; the checks
    // below then show that the file stayed with 65534 but took the mode and the group.
    if (!created.file->take_attributes(like) || !created.file->close()) return 3;
    struct stat info;
    if (stat((dir / "file").c_str(), &info) != 0) return 4;
    if (info.st_uid != 65534 || (info.st_mode & 07777) != 0640) return 5;
    return info.st_gid == 65533 ? 0 : 6;
  });
  EXPECT_EQ(outcome, 0);
}

#endif

#ifdef _WIN32

TEST(LockBoard, LeavesNothingBehind) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  {
    LockResult lock = host().lock_board(*opened, LockMode::kHold);
    // The lock goes at the end of this block. The listing after it must be empty, since on Windows
    // the lock file is removed together with the lock.
    ASSERT_EQ(lock.outcome, LockOutcome::kLocked);
  }
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{});
}

#endif

TEST(LockBoard, HeldByAnotherProcessUntilItIsKilled) {
  TempDir dir;
  testing::LockHolder holder(dir.path());
  // Waits for the other process to report that it is set up; without that, the lock below could be
  // asked for before the holder has it.
  ASSERT_TRUE(holder.ready());
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  LockResult meanwhile = host().lock_board(*opened, LockMode::kHold);
  EXPECT_EQ(meanwhile.outcome, LockOutcome::kHeld);
  EXPECT_FALSE(meanwhile.lock);
  EXPECT_EQ(host().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kHeld);

  // The holder gets no chance to release anything itself. The host has to drop the lock with the
  // process, so a run that dies does not leave the board locked.
  holder.kill();
  LockResult after = host().lock_board(*opened, LockMode::kHold);
#ifdef _WIN32
  // The holder's lock file goes with its last handle, which the host may
  // close a moment after the process has gone.
  for (int i = 0; i < 500 && after.outcome == LockOutcome::kHeld; ++i) {
    // At most 500 tries with 10 milliseconds between them, about five seconds; after that kHeld
    // stands and the test fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = host().lock_board(*opened, LockMode::kHold);
  }
#endif
  EXPECT_EQ(after.outcome, LockOutcome::kLocked);
}

}  // namespace
}  // namespace tolmere
