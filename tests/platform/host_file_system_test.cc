// The host's answers to the queries of the seam, its board locks, the
// directories it opens and the flush of a whole file system, on real files.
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
  std::unique_ptr<Directory> opened = open_dir(dir);
  return opened ? host().entry_info(*opened, name).kind : EntryKind::kUnknown;
}

// Makes `link` a symbolic link to `target`; false where the host will not
// (Windows without the privilege, or under a Wine that has no such links).
bool make_symlink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), kAllowUnprivileged) != 0 &&
         kind_at(link.parent_path(), path_bytes(link.filename())) == EntryKind::kSymlink;
#else
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
#endif
}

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

TEST(EntryInfo, DistinguishesFilesDirectoriesAndAbsentNames) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  fs::create_directory(dir / "dir");
  struct Case {
    std::string name;
    EntryKind kind;
  };
  const Case cases[] = {
      {"file", EntryKind::kRegular},
      {"dir", EntryKind::kDirectory},
      {"missing", EntryKind::kNone},
#ifdef _WIN32
      // A name that no entry can have is no absence: the query failed.
      {"wild*card", EntryKind::kUnknown},
#else
      {"file/below", EntryKind::kNone},
      // A name too long for any file system is no absence, and said as such.
      {std::string(1000, 'x'), EntryKind::kTooLong},
      {"wild/" + std::string(5000, 'x'), EntryKind::kTooLong},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 80));
    EXPECT_STREQ(kind_name(kind_at(dir.path(), c.name)), kind_name(c.kind));
  }
}

TEST(EntryInfo, SymbolicLinksAreNotFollowed) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  fs::create_directory(dir / "dir");
  if (!make_symlink(dir / "file", dir / "to-file")) GTEST_SKIP() << "no symbolic links on this host";
  ASSERT_TRUE(make_symlink(dir / "dir", dir / "to-dir"));
  ASSERT_TRUE(make_symlink(dir / "nowhere", dir / "dangling"));
  for (const char* name : {"to-file", "to-dir", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_STREQ(kind_name(kind_at(dir.path(), name)), "symlink");
  }
}

TEST(EntryInfo, DevicesAreOther) {
#ifdef _WIN32
  GTEST_SKIP() << "no device has a path of its own in the file system here";
#else
  EXPECT_STREQ(kind_name(kind_at("/dev", "null")), "other");
#endif
}

TEST(EntryInfo, OneFileThroughAnyNameAndTwoFilesApart) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  write_file(dir / "twin", "bytes");
  fs::create_hard_link(dir / "file", dir / "hard");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  const FileIdentity file = host().entry_info(*opened, "file").identity;
  EXPECT_TRUE(same_file(file, host().entry_info(*opened, "hard").identity));
  EXPECT_FALSE(same_file(file, host().entry_info(*opened, "twin").identity));
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.links, 2u);
  Opened<InputFile> read = host().open_read(*opened, "hard");
  ASSERT_TRUE(read);
  const HostResult<FileIdentity> open_identity = read->identity();
  ASSERT_TRUE(open_identity);
  EXPECT_TRUE(same_content(*open_identity, file));
}

TEST(OpenRead, FailsWithTheHostsCodeAndNeverFollowsALink) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  fs::create_directory(dir / "dir");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  const Opened<InputFile> missing = host().open_read(*opened, "missing");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.status.ok());
  EXPECT_NE(missing.status.error(), 0);
  EXPECT_FALSE(host().open_read(*opened, "dir"));
  EXPECT_TRUE(host().open_read(*opened, "file"));
  if (!make_symlink(dir / "file", dir / "link")) GTEST_SKIP() << "no symbolic links on this host";
  EXPECT_FALSE(host().open_read(*opened, "link"));
}

TEST(OpenDirectory, CallsStayInTheDirectoryOpenedWhenItsPathIsReplaced) {
  TempDir dir;
  fs::create_directory(dir / "board");
  std::unique_ptr<Directory> opened = open_dir(dir / "board");
  ASSERT_TRUE(opened);
  fs::rename(dir / "board", dir / "moved");
  fs::create_directory(dir / "board");
  CreatedFile created = host().create_exclusive(*opened, "new");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  created.file->close();
#ifdef _WIN32
  // Windows names entries by the directory's path.
  EXPECT_TRUE(fs::exists(dir / "board" / "new"));
#else
  EXPECT_TRUE(fs::exists(dir / "moved" / "new"));
  EXPECT_FALSE(fs::exists(dir / "board" / "new"));
#endif
}

TEST(OpenSubdirectory, TellsWhatStandsThere) {
  TempDir dir;
  fs::create_directory(dir / "dir");
  write_file(dir / "file", "");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  EXPECT_EQ(host().open_subdirectory(*opened, "dir", LinkRule::kNone).outcome, SubdirectoryOutcome::kOpened);
  EXPECT_EQ(host().open_subdirectory(*opened, "missing", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kAbsent);
  EXPECT_EQ(host().open_subdirectory(*opened, "file", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kNotDirectory);
  if (!make_symlink(dir / "dir", dir / "to-dir")) GTEST_SKIP() << "no symbolic links on this host";
  ASSERT_TRUE(make_symlink(dir / "file", dir / "to-file"));
  ASSERT_TRUE(make_symlink(dir / "nowhere", dir / "dangling"));
  EXPECT_EQ(host().open_subdirectory(*opened, "to-dir", LinkRule::kNone).outcome,
            SubdirectoryOutcome::kUntrustedLink);
  // The tests' own links: made by the running user.
  OpenedSubdirectory followed = host().open_subdirectory(*opened, "to-dir", LinkRule::kTrusted);
  ASSERT_EQ(followed.outcome, SubdirectoryOutcome::kOpened);
  CreatedFile inside = host().create_exclusive(*followed.directory, "inside");
  ASSERT_EQ(inside.outcome, CreateOutcome::kCreated);
  inside.file->close();
  EXPECT_TRUE(fs::exists(dir / "dir" / "inside"));
  EXPECT_EQ(host().open_subdirectory(*opened, "to-file", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kNotDirectory);
  EXPECT_EQ(host().open_subdirectory(*opened, "dangling", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kNotDirectory);
}

#ifndef _WIN32

bool running_as_root() { return geteuid() == 0; }

TEST(OpenSubdirectory, ALinkAnotherUserMadeIsNotFollowed) {
  if (!running_as_root()) GTEST_SKIP() << "giving a link to another user needs root";
  TempDir dir;
  fs::create_directory(dir / "dir");
  fs::create_directory_symlink(dir / "dir", dir / "planted");
  ASSERT_EQ(lchown((dir / "planted").c_str(), 65534, 65534), 0);
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  EXPECT_EQ(host().open_subdirectory(*opened, "planted", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kUntrustedLink);
  // Root's own link is followed.
  ASSERT_EQ(lchown((dir / "planted").c_str(), 0, 0), 0);
  EXPECT_EQ(host().open_subdirectory(*opened, "planted", LinkRule::kTrusted).outcome,
            SubdirectoryOutcome::kOpened);
}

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
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    write_file(dir / "export.asc", "conf.LastNum=0\n");
    // link0 -> link1 -> ... -> export.asc, each target relative to its link.
    for (std::size_t i = 0; i < c.owners.size(); ++i) {
      const std::string target = i + 1 < c.owners.size() ? "link" + std::to_string(i + 1) : "export.asc";
      const fs::path link = dir / ("link" + std::to_string(i));
      fs::create_symlink(target, link);
      ASSERT_EQ(lchown(link.c_str(), c.owners[i], c.owners[i]), 0);
    }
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
      ASSERT_EQ(lstat((dir / name).c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, owner.user);
      EXPECT_EQ(info.st_gid, owner.group);
    }
  }
}

TEST(TakeAttributes, SetsModeOwnerAndGroupOnTheOpenFile) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  CreatedFile created = host().create_exclusive(*opened, "file");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  // The name is taken by something else at once: the open file is changed,
  // not what the name now shows.
  fs::rename(dir / "file", dir / "moved");
  write_file(dir / "file", "victim");
  fs::permissions(dir / "file", fs::perms(0644));
  FileIdentity like;
  like.mode = 0640;
  like.owner = running_as_root() ? 65534 : geteuid();
  like.group = running_as_root() ? 65533 : getegid();
  ASSERT_TRUE(created.file->take_attributes(like));
  created.file->close();
  struct stat moved;
  struct stat victim;
  ASSERT_EQ(stat((dir / "moved").c_str(), &moved), 0);
  ASSERT_EQ(stat((dir / "file").c_str(), &victim), 0);
  EXPECT_EQ(moved.st_mode & 07777, 0640u);
  EXPECT_EQ(moved.st_uid, like.owner);
  EXPECT_EQ(moved.st_gid, like.group);
  EXPECT_EQ(victim.st_mode & 07777, 0644u);
  EXPECT_EQ(victim.st_uid, geteuid());
}

// A user who may not give a file to its old owner still gives it the old
// group when the user belongs to that group: a rewritten file stays
// readable to the group it was shared with.
TEST(TakeAttributes, KeepsTheGroupWhenTheOwnerCannotBeKept) {
  if (!running_as_root()) GTEST_SKIP() << "making a user of two groups needs root";
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  const int outcome = testing::run_in_child([&dir] {
    const gid_t groups[] = {65534, 65533};
    if (setgroups(2, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 255;
    std::unique_ptr<Directory> opened = open_dir(dir.path());
    if (!opened) return 1;
    CreatedFile created = host().create_exclusive(*opened, "file");
    if (created.outcome != CreateOutcome::kCreated) return 2;
    FileIdentity like;
    like.mode = 0640;
    like.owner = 0;
    like.group = 65533;
    if (!created.file->take_attributes(like) || !created.file->close()) return 3;
    struct stat info;
    if (stat((dir / "file").c_str(), &info) != 0) return 4;
    if (info.st_uid != 65534 || (info.st_mode & 07777) != 0640) return 5;
    return info.st_gid == 65533 ? 0 : 6;
  });
  EXPECT_EQ(outcome, 0);
}

#endif

TEST(CanReplace, AsksTheHostWithoutOpeningAnything) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(host().can_replace(*opened, "file"));
  EXPECT_FALSE(host().can_replace(*opened, "missing"));
#ifndef _WIN32
  if (geteuid() == 0) return;  // root may write anything
#endif
  fs::permissions(dir / "file", fs::perms::owner_read);
  EXPECT_FALSE(host().can_replace(*opened, "file"));
}

TEST(ListDirectory, NamesEveryEntryOnce) {
  TempDir dir;
  write_file(dir / "index.cgi", "");
  write_file(dir / "count.cgi", "");
  fs::create_directory(dir / "data");
  write_file(dir / "data" / "inside.cgi", "");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  for (int listing = 0; listing < 2; ++listing) {  // each listing starts at the top
    HostResult<std::vector<std::string>> names = host().list_directory(*opened);
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"count.cgi", "data", "index.cgi"}));
  }

  fs::create_directory(dir / "empty");
  std::unique_ptr<Directory> empty = open_dir(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*host().list_directory(*empty), std::vector<std::string>{});
}

TEST(ListDirectory, NamesComeAsTheHostsBytes) {
  TempDir dir;
  // "board" in Korean, in code page 949: as bytes on POSIX hosts, read in
  // the ANSI code page on Windows, where the seam carries it in UTF-8.
  const std::string korean = "\xb0\xd4\xbd\xc3\xc6\xc7.asc";
  write_file(dir.path() / path_from_bytes(korean), "");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  const HostResult<std::vector<std::string>> names = host().list_directory(*opened);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{name_bytes(path_from_bytes(korean))});
}

TEST(OpenDirectory, FailsForWhatIsNoDirectory) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_FALSE(host().open_directory(dir / "missing"));
  EXPECT_FALSE(host().open_directory(dir / "file"));
  EXPECT_FALSE(host().open_directory(dir / "missing").status.ok());
}

#ifndef _WIN32
// The working directory is opened itself, not looked up again by its path:
// when the path names another directory by now (a directory on the way
// renamed, a link swapped in), what the run writes still lands where the
// process is, under the name the path gave for messages.
TEST(OpenWorkingDirectory, OpensWhereTheProcessIsWhateverThePathNamesByNow) {
  TempDir dir;
  fs::create_directory(dir / "here");
  fs::create_directory(dir / "elsewhere");
  const fs::path before = fs::current_path();
  fs::current_path(dir / "here");
  Opened<Directory> opened = host().open_working_directory(dir / "elsewhere");
  fs::current_path(before);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.handle->path(), dir / "elsewhere");
  CreatedFile created = host().create_exclusive(*opened.handle, "made");
  ASSERT_TRUE(created.file);
  ASSERT_TRUE(created.file->close());
  EXPECT_TRUE(fs::exists(dir / "here" / "made"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "made"));
}
#endif

TEST(SyncFileSystem, SucceedsOnAWritableDirectory) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(host().sync_file_system(*opened));
  EXPECT_TRUE(host().sync_directory(*opened));
}

TEST(LockBoard, ASecondLockIsHeldUntilTheFirstGoes) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  LockResult first = host().lock_board(*opened, LockMode::kHold);
  ASSERT_EQ(first.outcome, LockOutcome::kLocked);
  ASSERT_TRUE(first.lock);
  LockResult second = host().lock_board(*opened, LockMode::kHold);
  EXPECT_EQ(second.outcome, LockOutcome::kHeld);
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(host().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kHeld);

  first.lock.reset();
  EXPECT_EQ(host().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kLocked);
  LockResult third = host().lock_board(*opened, LockMode::kHold);
  EXPECT_EQ(third.outcome, LockOutcome::kLocked);
  EXPECT_TRUE(third.lock);
}

TEST(LockBoard, AProbeCreatesAndHoldsNothing) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  LockResult probe = host().lock_board(*opened, LockMode::kProbe);
  EXPECT_EQ(probe.outcome, LockOutcome::kLocked);
  EXPECT_FALSE(probe.lock);
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{});
}

#ifdef _WIN32

TEST(LockBoard, LeavesNothingBehind) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  {
    LockResult lock = host().lock_board(*opened, LockMode::kHold);
    ASSERT_EQ(lock.outcome, LockOutcome::kLocked);
  }
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{});
}

#else

TEST(LockBoard, TheLockFileIsTheRunsOwnAndStays) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  { ASSERT_EQ(host().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kLocked); }
  struct stat info;
  ASSERT_EQ(lstat((dir / ".tolmere.lock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_EQ(info.st_size, 0);
  // Used again as it is: never truncated or changed.
  write_file(dir / ".tolmere.lock", "kept");
  ASSERT_EQ(chmod((dir / ".tolmere.lock").c_str(), 0600), 0);
  ASSERT_EQ(host().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kLocked);
  EXPECT_EQ(testing::read_file(dir / ".tolmere.lock"), "kept");
}

// An existing lock file that someone else could have made, or could open,
// is not used: the run cannot lock the board.
TEST(LockBoard, ALockFileAnotherUserCouldHoldIsRefused) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& lock);
  };
  const Case cases[] = {
      {"a symbolic link",
       [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "real", lock); }},
      {"a directory", [](const fs::path& lock) { fs::create_directory(lock); }},
      {"a second link",
       [](const fs::path& lock) {
         write_file(lock, "");
         chmod(lock.c_str(), 0600);
         fs::create_hard_link(lock, lock.parent_path() / "other");
       }},
      {"readable by others",
       [](const fs::path& lock) {
         write_file(lock, "");
         chmod(lock.c_str(), 0644);
       }},
      {"writable by its group",
       [](const fs::path& lock) {
         write_file(lock, "");
         chmod(lock.c_str(), 0620);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "real", "");
    c.make(dir / ".tolmere.lock");
    std::unique_ptr<Directory> opened = open_dir(dir.path());
    ASSERT_TRUE(opened);
    EXPECT_EQ(host().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kFailed);
    EXPECT_EQ(host().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kFailed);
  }
}

TEST(LockBoard, ALockFileOfAnotherUserIsRefused) {
  if (!running_as_root()) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  write_file(dir / ".tolmere.lock", "");
  ASSERT_EQ(chmod((dir / ".tolmere.lock").c_str(), 0600), 0);
  ASSERT_EQ(chown((dir / ".tolmere.lock").c_str(), 65534, 65534), 0);
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  EXPECT_EQ(host().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kFailed);
  // Unless that user owns the board directory.
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(host().lock_board(*opened, LockMode::kHold).outcome, LockOutcome::kLocked);
}

TEST(LockBoard, ADirectoryThatTakesNoNewFileGoesOnWithoutALock) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const LockOutcome outcome = host().lock_board(*opened, LockMode::kHold).outcome;
  chmod(dir.path().c_str(), 0755);
  if (running_as_root()) {
    EXPECT_EQ(outcome, LockOutcome::kLocked);  // root writes anywhere
  } else {
    EXPECT_EQ(outcome, LockOutcome::kUnavailable);
  }
}

#endif

TEST(LockBoard, HeldByAnotherProcessUntilItIsKilled) {
  TempDir dir;
  testing::LockHolder holder(dir.path());
  ASSERT_TRUE(holder.ready());
  std::unique_ptr<Directory> opened = open_dir(dir.path());
  ASSERT_TRUE(opened);
  LockResult meanwhile = host().lock_board(*opened, LockMode::kHold);
  EXPECT_EQ(meanwhile.outcome, LockOutcome::kHeld);
  EXPECT_FALSE(meanwhile.lock);
  EXPECT_EQ(host().lock_board(*opened, LockMode::kProbe).outcome, LockOutcome::kHeld);

  holder.kill();
  LockResult after = host().lock_board(*opened, LockMode::kHold);
#ifdef _WIN32
  // The holder's lock file goes with its last handle, which the host may
  // close a moment after the process has gone.
  for (int i = 0; i < 500 && after.outcome == LockOutcome::kHeld; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = host().lock_board(*opened, LockMode::kHold);
  }
#endif
  EXPECT_EQ(after.outcome, LockOutcome::kLocked);
}

// A board directory far below the root: every call of the seam works at a
// depth past the 259 characters that Windows' file calls stop at unless they
// are given the \\?\ form (under Wine, which has no such limit, this shows
// that the form reaches the same files).
TEST(DeepPath, EveryCallWorksPast259Characters) {
  TempDir root;
  Opened<Directory> dir = host().open_directory(root.path());
  ASSERT_TRUE(dir);
  for (int i = 0; dir->path().native().size() < 300; ++i) {
    Opened<Directory> deeper =
        host().make_directory(*dir.handle, "directory-of-a-deep-board-" + std::to_string(i), 0777);
    ASSERT_TRUE(deeper) << deeper.status.error();
    dir = std::move(deeper);
  }
  EXPECT_TRUE(host().open_directory(dir->path()));
  CreatedFile created = host().create_exclusive(*dir.handle, "index.cgi.new");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  ASSERT_TRUE(created.file->write("<!--EOF-->\n") && created.file->sync() && created.file->close());
  ASSERT_TRUE(host().rename_over(*dir.handle, "index.cgi.new", *dir.handle, "index.cgi"));
  EXPECT_EQ(host().entry_info(*dir.handle, "index.cgi.new").kind, EntryKind::kNone);
  const EntryInfo target = host().entry_info(*dir.handle, "index.cgi");
  EXPECT_EQ(target.kind, EntryKind::kRegular);
  EXPECT_EQ(target.identity.size, 11u);
  EXPECT_TRUE(host().can_replace(*dir.handle, "index.cgi"));
  Opened<InputFile> input = host().open_read(*dir.handle, "index.cgi");
  ASSERT_TRUE(input);
  HostResult<FileIdentity> identity = input->identity();
  ASSERT_TRUE(identity);
  EXPECT_TRUE(same_file(*identity, target.identity));
  input.handle.reset();
  ASSERT_TRUE(host().link_entry(*dir.handle, "index.cgi", *dir.handle, "index.cgi.kept"));
  HostResult<std::vector<std::string>> names = host().list_directory(*dir.handle);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"index.cgi", "index.cgi.kept"}));
  LockResult lock = host().lock_board(*dir.handle, LockMode::kHold);
  EXPECT_EQ(lock.outcome, LockOutcome::kLocked);
  lock.lock.reset();
  EXPECT_TRUE(host().remove(*dir.handle, "index.cgi"));
  EXPECT_TRUE(host().remove(*dir.handle, "index.cgi.kept"));
  EXPECT_EQ(host().entry_info(*dir.handle, "index.cgi").kind, EntryKind::kNone);
  const ResolvedPath resolved = host().resolve_links(dir.handle->path());
  EXPECT_TRUE(resolved) << resolved.status.error();
}

}  // namespace
}  // namespace tolmere
