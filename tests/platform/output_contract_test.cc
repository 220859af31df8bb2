// What the host's files and the temporary files promise once they are
// finished: a closed file takes nothing more and says so, a temporary file is
// closed before it is removed (a Windows host cannot remove an open file),
// and the temporary files carry the name that the guide and the manual page
// tell users they may delete.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"
#include "support/memory_file_system.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::list_dir;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::unique_ptr<Directory> open_dir(const TempDir& dir) {
  return host_file_system().open_directory(dir.path()).handle;
}

TEST(HostOutputFile, ClosedFileRefusesEveryCallAndKeepsItsBytes) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir);
  ASSERT_TRUE(opened);
  CreatedFile created = host_file_system().create_exclusive(*opened, "a.cgi");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  ASSERT_TRUE(created.file->write("bytes").ok());
  ASSERT_TRUE(created.file->close().ok());
  EXPECT_FALSE(created.file->close().ok());
  EXPECT_FALSE(created.file->write("more").ok());
  EXPECT_FALSE(created.file->sync().ok());
  EXPECT_FALSE(created.file->identity().has_value());
  EXPECT_FALSE(created.file->take_attributes(FileIdentity{}).ok());
  EXPECT_FALSE(created.file->close().ok());
  created.file.reset();
  EXPECT_EQ(read_file(dir / "a.cgi"), "bytes");
}

#ifndef _WIN32
// Started with its standard input closed, the converter gets descriptor 0
// for the next file it opens: a file like any other, written, given its
// permission bits and its identity as usual, and closed when destroyed.
TEST(HostOutputFile, DescriptorZeroIsAFileLikeAnyOther) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir);
  ASSERT_TRUE(opened);
  const int status = testing::run_in_child([&] {
    close(0);
    CreatedFile created = host_file_system().create_exclusive(*opened, "a.cgi");
    struct stat zero;
    struct stat file;
    const bool on_zero = fstat(0, &zero) == 0 && stat((dir / "a.cgi").c_str(), &file) == 0 &&
                         zero.st_ino == file.st_ino && zero.st_dev == file.st_dev;
    FileIdentity like;
    like.mode = 0640;
    const bool served = created.file && created.file->write("bytes").ok() &&
                         created.file->take_attributes(like).ok() && created.file->identity().has_value() &&
                         created.file->identity()->inode == file.st_ino && created.file->sync().ok() &&
                         created.file->close().ok();
    if (!on_zero) return 2;
    if (!served) return 1;
    // One destroyed without close() is closed too: descriptor 0 is free again.
    CreatedFile unclosed = host_file_system().create_exclusive(*opened, "b.cgi");
    if (!unclosed.file || fcntl(0, F_GETFD) == -1) return 2;
    unclosed.file.reset();
    return fcntl(0, F_GETFD) == -1 && errno == EBADF ? 0 : 3;
  });
  EXPECT_NE(status, 2) << "the new file did not get descriptor 0";
  EXPECT_NE(status, 1) << "the file on descriptor 0 refused a call";
  EXPECT_NE(status, 3) << "an unclosed file left descriptor 0 open";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(dir / "a.cgi"), "bytes");
  struct stat made;
  ASSERT_EQ(stat((dir / "a.cgi").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0640u);
}

// A write the host refuses (here: past the largest file the process may
// write, as on a full disk) makes sync() fail, not only the close after it.
TEST(HostOutputFile, SyncFailsWhenTheHostRefusedTheBytes) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir);
  ASSERT_TRUE(opened);
  const int status = testing::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    CreatedFile created = host_file_system().create_exclusive(*opened, "a.cgi");
    if (!created.file || !created.file->write("more than four bytes").ok()) return 2;
    const bool sync_failed = !created.file->sync().ok();
    const bool close_failed = !created.file->close().ok();
    return sync_failed && close_failed ? 0 : 1;
  });
  EXPECT_NE(status, 2) << "the limit could not be set";
  EXPECT_EQ(status, 0) << "sync() or close() reported refused bytes as written";
}
#endif

#ifndef _WIN32
// A read the host refuses is reported at once, not tried again: an export on
// a failing disk ends the run instead of hanging it.
TEST(HostInputFile, ARefusedReadIsReportedAtOnce) {
  TempDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char byte = 0;
  errno = 0;
  EXPECT_EQ(host::read_some(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EISDIR);
  close(fd);
}
#endif

// More than one read's worth, so that the end is found after several reads.
TEST(HostInputFile, WholeFileIsReadToItsEndAndNoFurther) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 200'000; ++i) bytes += std::to_string(i) + "\r\n";
  write_file(dir / "big.asc", bytes);
  write_file(dir / "empty.asc", "");
  std::unique_ptr<Directory> opened = open_dir(dir);
  ASSERT_TRUE(opened);
  EXPECT_EQ(read_whole_file(host_file_system(), *opened, "big.asc"), bytes);
  EXPECT_EQ(read_whole_file(host_file_system(), *opened, "empty.asc"), "");
  EXPECT_EQ(read_whole_file(host_file_system(), *opened, "missing.asc"), std::nullopt);
}

// A board directory in memory whose file system behaves as a Windows host
// does: a file that is still open cannot be removed. (On a Windows disk, the
// fault sweep's refused writes leave no temporary file behind either.)
struct KeepsOpenFiles {
  KeepsOpenFiles() {
    EXPECT_TRUE(files.make_directories(dir) && files.write_file(dir / "board.asc", "old"));
    opened = files.open_directory(dir).handle;
  }
  static testing::MemoryFileSystem::Options windows() {
    testing::MemoryFileSystem::Options options;
    options.remove_open_files = false;
    return options;
  }
  testing::MemoryFileSystem files{windows()};
  fs::path dir = testing::MemoryFileSystem::root() / "board";
  std::unique_ptr<Directory> opened;
};

TEST(PendingFile, AbandonedFileIsClosedBeforeItIsRemoved) {
  KeepsOpenFiles board;
  testing::MemoryFileSystem& files = board.files;
  ASSERT_TRUE(board.opened);
  std::unique_ptr<PendingFile> pending = PendingFile::create(files, *board.opened, "board.asc", nullptr);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->out().write("half").ok());
  EXPECT_TRUE(pending->abandon().ok());
  EXPECT_EQ(files.refused_removals(), 0);
  EXPECT_EQ(files.list(board.dir), std::vector<std::string>{"board.asc"});

  // Destroyed unfinished, as when a write fails on the way.
  pending = PendingFile::create(files, *board.opened, "board.asc", nullptr);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->out().write("half").ok());
  pending.reset();
  EXPECT_EQ(files.refused_removals(), 0);
  EXPECT_EQ(files.list(board.dir), std::vector<std::string>{"board.asc"});
  EXPECT_EQ(files.read_file(board.dir / "board.asc"), "old");
}

TEST(PendingFile, ReplacementThatFailsToWriteLeavesNothingOnAHostThatKeepsOpenFiles) {
  KeepsOpenFiles board;
  testing::MemoryFileSystem& files = board.files;
  ASSERT_TRUE(board.opened);
  const EntryInfo read = files.entry_info(*board.opened, "board.asc");
  const ContentWriter fails = [](OutputFile& out) {
    out.write("half");
    return false;
  };
  EXPECT_EQ(replace_file(files, *board.opened, "board.asc", read.identity, fails).outcome,
            ReplaceOutcome::kFailed);
  EXPECT_EQ(files.refused_removals(), 0);
  EXPECT_EQ(files.list(board.dir), std::vector<std::string>{"board.asc"});
}

// The guide and the manual page name the leftovers of a killed run
// `.tolmere-<16 hex digits>.tmp`.
TEST(PendingFile, TemporaryNameIsTolmereSixteenHexDigitsAndTmp) {
  TempDir dir;
  std::unique_ptr<Directory> opened = open_dir(dir);
  ASSERT_TRUE(opened);
  FileSystem& files = host_file_system();
  std::unique_ptr<PendingFile> pending = PendingFile::create(files, *opened, "index.cgi", nullptr);
  ASSERT_TRUE(pending);
  const std::string name = pending->temporary_path().filename().string();
  EXPECT_EQ(pending->temporary_path().parent_path(), dir.path());
  ASSERT_EQ(name.size(), 29u) << name;
  EXPECT_EQ(name.substr(0, 9), ".tolmere-");
  EXPECT_EQ(name.substr(25), ".tmp");
  EXPECT_EQ(name.substr(9, 16).find_first_not_of("0123456789abcdef"), std::string::npos) << name;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{name});
  EXPECT_TRUE(is_replacement_name(".tolmere-0123456789abcdef.tmp"));
}

}  // namespace
}  // namespace tolmere
