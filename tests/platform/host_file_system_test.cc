// The host's answers to the queries of the seam, its directory locks, and the
// flush of a whole file system, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file_system.h"
#include "support/lock_holder.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

FileSystem& host() { return host_file_system(); }

// Makes `link` a symbolic link to `target`; false where the host will not
// (Windows without the privilege, or under a Wine that has no such links).
bool make_symlink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), kAllowUnprivileged) != 0 &&
         host().entry_kind(link) == EntryKind::kSymlink;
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
    case EntryKind::kUnknown:
      return "unknown";
  }
  return "?";
}

TEST(EntryKind, DistinguishesFilesDirectoriesAndAbsentNames) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  fs::create_directory(dir / "dir");
  struct Case {
    fs::path path;
    EntryKind kind;
  };
  const Case cases[] = {
      {dir / "file", EntryKind::kRegular},
      {dir / "dir", EntryKind::kDirectory},
      {dir.path(), EntryKind::kDirectory},
      {dir / "missing", EntryKind::kNone},
      {dir / "missing" / "below", EntryKind::kNone},
      {dir / "file" / "below", EntryKind::kNone},
#ifdef _WIN32
      // A name that no entry can have is no absence: the query failed.
      {dir / "wild*card", EntryKind::kUnknown},
#else
      // A name too long for any file system is no absence: the query failed.
      {dir / std::string(1000, 'x'), EntryKind::kUnknown},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string().substr(0, 80));
    EXPECT_STREQ(kind_name(host().entry_kind(c.path)), kind_name(c.kind));
  }
}

TEST(EntryKind, SymbolicLinksAreNotFollowed) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  fs::create_directory(dir / "dir");
  if (!make_symlink(dir / "file", dir / "to-file")) GTEST_SKIP() << "no symbolic links on this host";
  ASSERT_TRUE(make_symlink(dir / "dir", dir / "to-dir"));
  ASSERT_TRUE(make_symlink(dir / "nowhere", dir / "dangling"));
  for (const char* name : {"to-file", "to-dir", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_STREQ(kind_name(host().entry_kind(dir / name)), "symlink");
  }
}

TEST(EntryKind, DevicesAreOther) {
#ifdef _WIN32
  GTEST_SKIP() << "no device has a path of its own in the file system here";
#else
  EXPECT_STREQ(kind_name(host().entry_kind("/dev/null")), "other");
#endif
}

TEST(SameFile, OneFileThroughAnyNameAndTwoFilesApart) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  write_file(dir / "twin", "bytes");
  fs::create_hard_link(dir / "file", dir / "hard");
  EXPECT_TRUE(host().same_file(dir / "file", dir / "file"));
  EXPECT_TRUE(host().same_file(dir / "file", dir / "hard"));
  EXPECT_TRUE(host().same_file(dir / "." / "file", dir / "file"));
  EXPECT_FALSE(host().same_file(dir / "file", dir / "twin"));
  EXPECT_FALSE(host().same_file(dir / "file", dir / "missing"));
  EXPECT_FALSE(host().same_file(dir / "missing", dir / "missing"));
  EXPECT_TRUE(host().same_file(dir.path(), dir / "."));
}

TEST(SameFile, FollowsSymbolicLinks) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  if (!make_symlink(dir / "file", dir / "link")) GTEST_SKIP() << "no symbolic links on this host";
  ASSERT_TRUE(make_symlink(dir / "nowhere", dir / "dangling"));
  EXPECT_TRUE(host().same_file(dir / "link", dir / "file"));
  EXPECT_FALSE(host().same_file(dir / "dangling", dir / "file"));
  EXPECT_FALSE(host().same_file(dir / "dangling", dir / "dangling"));
}

TEST(ListDirectory, NamesEveryEntryOnce) {
  TempDir dir;
  write_file(dir / "index.cgi", "");
  write_file(dir / "count.cgi", "");
  fs::create_directory(dir / "data");
  write_file(dir / "data" / "inside.cgi", "");
  std::optional<std::vector<std::string>> names = host().list_directory(dir.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"count.cgi", "data", "index.cgi"}));

  fs::create_directory(dir / "empty");
  EXPECT_EQ(host().list_directory(dir / "empty"), std::vector<std::string>{});
}

TEST(ListDirectory, NamesComeAsTheHostsBytes) {
  TempDir dir;
  // "board" in Korean, in code page 949: as bytes on POSIX hosts, read in
  // the ANSI code page on Windows.
  const std::string korean = "\xb0\xd4\xbd\xc3\xc6\xc7.asc";
  write_file(join_path(dir.path(), korean), "");
  const std::optional<std::vector<std::string>> names = host().list_directory(dir.path());
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{path_bytes(path_from_bytes(korean))});
}

TEST(ListDirectory, NothingForWhatIsNoDirectory) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_FALSE(host().list_directory(dir / "missing"));
  EXPECT_FALSE(host().list_directory(dir / "file"));
}

TEST(SyncFileSystem, SucceedsOnAWritableDirectory) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  EXPECT_TRUE(host().sync_file_system(dir.path()));
}

TEST(SyncFileSystem, FailsWithoutADirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows host flushes files one by one and reports success here";
#elif !defined(__linux__)
  GTEST_SKIP() << "sync() flushes every file system and cannot fail";
#else
  TempDir dir;
  EXPECT_FALSE(host().sync_file_system(dir / "missing"));
#endif
}

TEST(LockDirectory, ASecondLockIsHeldUntilTheFirstGoes) {
  TempDir dir;
  LockResult first = host().lock_directory(dir.path());
  ASSERT_EQ(first.outcome, LockOutcome::kLocked);
  ASSERT_TRUE(first.lock);
  LockResult second = host().lock_directory(dir.path());
  EXPECT_EQ(second.outcome, LockOutcome::kHeld);
  EXPECT_FALSE(second.lock);

  first.lock.reset();
  LockResult third = host().lock_directory(dir.path());
  EXPECT_EQ(third.outcome, LockOutcome::kLocked);
  EXPECT_TRUE(third.lock);
}

TEST(LockDirectory, LeavesNothingBehind) {
  TempDir dir;
  {
    LockResult lock = host().lock_directory(dir.path());
    ASSERT_EQ(lock.outcome, LockOutcome::kLocked);
  }
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{});
}

TEST(LockDirectory, FailsWithoutADirectory) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_EQ(host().lock_directory(dir / "missing").outcome, LockOutcome::kFailed);
  EXPECT_EQ(host().lock_directory(dir / "file").outcome, LockOutcome::kFailed);
}

TEST(LockDirectory, HeldByAnotherProcessUntilItIsKilled) {
  TempDir dir;
  testing::LockHolder holder(dir.path());
  ASSERT_TRUE(holder.ready());
  LockResult meanwhile = host().lock_directory(dir.path());
  EXPECT_EQ(meanwhile.outcome, LockOutcome::kHeld);
  EXPECT_FALSE(meanwhile.lock);

  holder.kill();
  LockResult after = host().lock_directory(dir.path());
#ifdef _WIN32
  // The holder's lock file goes with its last handle, which the host may
  // close a moment after the process has gone.
  for (int i = 0; i < 500 && after.outcome == LockOutcome::kHeld; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = host().lock_directory(dir.path());
  }
#endif
  EXPECT_EQ(after.outcome, LockOutcome::kLocked);
}

}  // namespace
}  // namespace tolmere
