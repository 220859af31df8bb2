// The rewrite of an export on disk: what replaces it, and what a failure at
// each step leaves behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "source/normaliser.h"

#include "source/loader.h"
#include "support/faulty_file_system.h"
#include "support/test_files.h"
#ifndef _WIN32
#include "support/unprivileged.h"
#endif

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::list_dir;
using testing::Op;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Joining drops one '!' from the end of the first part and one blank from the start of the second,
// so "first part!" and " second part" become "first partsecond part". The line end after the last
// line goes too, which is why kNormalised ends in "Kim".
const std::string kWrapped = "1.Subject=Hello\r\n1.Text=first part!\r\n second part\r\n2.Name=Kim\r\n";
const std::string kNormalised = "1.Subject=Hello\r\n1.Text=first partsecond part\r\n2.Name=Kim";

// Reads and joins the export at `path`, then rewrites it. Nothing when it
// cannot be opened; a read error part-way leaves it as it was.
std::optional<RewriteOutcome> join_and_rewrite(FileSystem& files, const fs::path& path) {
  OpenedExport source = open_export(files, path);
  if (!source) return std::nullopt;
  SourceDigest digest;
  LongLines long_lines;
  // This call fills digest and long_lines, which rewrite_export takes below, so the join has to
  // come first.
  const std::optional<std::string> joined = join_source(*source->file, &digest, &long_lines);
  // Only the file is let go here; dir, name and identity stay in source because rewrite_export
  // still needs them.
  source->file.reset();
  // A failed read counts as kNotRewritten, so callers can tell it from the empty result of an
  // export that never opened.
  if (!joined) return RewriteOutcome::kNotRewritten;
  return rewrite_export(files, *source->dir, source->name, source->identity, digest, long_lines).outcome;
}

// The same with every call of `op` refused; reads fail only after the
// first, so that the export is read part-way.
std::optional<RewriteOutcome> rewrite(const fs::path& path, std::optional<Op> op = std::nullopt) {
  FaultyFileSystem files(std::nullopt);
  // The lambda below holds this counter by reference, so it lives in the function that also makes
  // the calls.
  int reads = 0;
  if (op == Op::kRead) {
    // The count goes up only on kRead, since && stops at other operations. The first read makes it
    // 1 and passes; the second makes it 2 and is refused, as is each later one.
    files.fail_when([&](Op called, const fs::path&) { return called == Op::kRead && ++reads > 1; });
  } else if (op) {
    files.fail_every(*op);
  }
  return join_and_rewrite(files, path);
}

TEST(RewriteExport, ReplacesTheExportAndLeavesNothingBeside) {
  TempDir dir;
  write_file(dir / "board.asc", kWrapped);
  EXPECT_EQ(rewrite(dir / "board.asc"), RewriteOutcome::kRewritten);
  EXPECT_EQ(read_file(dir / "board.asc"), kNormalised);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"board.asc"}));
}

// Both paths fail in open_export, hence the empty result and not kNotRewritten. The listings show
// that nothing was created, neither beside the folder nor in it.
TEST(RewriteExport, MissingFileOrDirectoryIsLeftAlone) {
  TempDir dir;
  fs::create_directory(dir / "folder.asc");
  EXPECT_EQ(rewrite(dir / "missing.asc"), std::nullopt);
  EXPECT_EQ(rewrite(dir / "folder.asc"), std::nullopt);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"folder.asc"}));
  EXPECT_TRUE(list_dir(dir / "folder.asc").empty());
}

TEST(RewriteExport, LongLineIsRewrittenWhole) {
  TempDir dir;
  const std::string run(3'000'000, 'x');
  // This '!' is followed by a blank and not by a line end, so it stays, and so does the blank.
  // Only the last line end is dropped.
  write_file(dir / "board.asc", "1.Text=" + run + "!" + " tail\r\n2.Name=Kim\r\n");
  EXPECT_EQ(rewrite(dir / "board.asc"), RewriteOutcome::kRewritten);
  EXPECT_EQ(read_file(dir / "board.asc"), "1.Text=" + run + "! tail\r\n2.Name=Kim");
}

// Each run takes one more '!' from the end and one more blank from the start
// of a logical line that still has one; everything else stays as it is.
TEST(RewriteExport, LaterRunsChangeOnlyLinesThatStillEndInBangOrBeginWithBlank) {
  struct Runs {
    std::string source;
    std::vector<std::string> after_each_run;
  };
  // In the first case "more" is joined to "header" although no '!' asks for it, and a second run
  // finds nothing left to change. In the second case the two leading blanks are gone after two
  // runs and "x!!!" is down to "x" after three; the fourth run shows that the text has settled.
  const Runs cases[] = {
      {"header\r\nmore\r\n1.Subject=x\r\n", {"headermore\r\n1.Subject=x", "headermore\r\n1.Subject=x"}},
      {"  conf.LastNum=1\r\n1.Subject=x!!!\r\n1.Name=Kim\r\n",
       {" conf.LastNum=1\r\n1.Subject=x!!\r\n1.Name=Kim", "conf.LastNum=1\r\n1.Subject=x!\r\n1.Name=Kim",
        "conf.LastNum=1\r\n1.Subject=x\r\n1.Name=Kim", "conf.LastNum=1\r\n1.Subject=x\r\n1.Name=Kim"}},
  };
  for (const Runs& c : cases) {
    TempDir dir;
    write_file(dir / "board.asc", c.source);
    // The source is written once, so each run reads what the run before it left. A run that
    // changes no byte still reports kRewritten.
    for (const std::string& expected : c.after_each_run) {
      EXPECT_EQ(rewrite(dir / "board.asc"), RewriteOutcome::kRewritten);
      EXPECT_EQ(read_file(dir / "board.asc"), expected);
    }
  }
}

// Links, inodes, modes and owners as POSIX hosts have them.
#ifndef _WIN32
TEST(RewriteExport, SymbolicLinkIsKeptAndTheFileItNamesIsReplaced) {
  TempDir dir;
  fs::create_directory(dir / "exports");
  fs::create_directory(dir / "board");
  write_file(dir / "exports" / "board.asc", kWrapped);
  // The target is relative to the directory of the link. A rename onto the link's own path would
  // replace the link, so the new file has to take the place of the export in "exports"; both
  // directories are listed to catch a leftover in either.
  fs::create_symlink("../exports/board.asc", dir / "board" / "link.asc");

  EXPECT_EQ(rewrite(dir / "board" / "link.asc"), RewriteOutcome::kRewritten);
  EXPECT_TRUE(fs::is_symlink(dir / "board" / "link.asc"));
  EXPECT_EQ(fs::read_symlink(dir / "board" / "link.asc"), "../exports/board.asc");
  EXPECT_EQ(read_file(dir / "exports" / "board.asc"), kNormalised);
  EXPECT_EQ(list_dir(dir / "exports"), (std::vector<std::string>{"board.asc"}));
  EXPECT_EQ(list_dir(dir / "board"), (std::vector<std::string>{"link.asc"}));
}

TEST(RewriteExport, HardLinkToTheExportKeepsTheOldBytes) {
  TempDir dir;
  write_file(dir / "board.asc", kWrapped);
  // Both names share one inode. Writing in place would change copy.asc as well, while a rename
  // moves only the name board.asc to a new file.
  fs::create_hard_link(dir / "board.asc", dir / "copy.asc");
  EXPECT_EQ(rewrite(dir / "board.asc"), RewriteOutcome::kRewritten);
  EXPECT_EQ(read_file(dir / "board.asc"), kNormalised);
  EXPECT_EQ(read_file(dir / "copy.asc"), kWrapped);
}

TEST(RewriteExport, NewFileKeepsPermissionBitsOwnerAndGroup) {
  TempDir dir;
  const fs::path path = dir / "board.asc";
  write_file(path, kWrapped);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  testing::give_to_unprivileged_user(path);
  // Taken after the mode and owner are set, so that it holds the values the new file must take
  // over.
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  EXPECT_EQ(rewrite(path), RewriteOutcome::kRewritten);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The old file still exists while its replacement is created, so the two cannot have the same
  // inode number.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

#endif  // _WIN32

// The directory is flushed after the rename, so the new content is already in place when this step
// fails. kNotFlushed must therefore not be read as an untouched export.
TEST(RewriteExport, FailedDirectoryFlushLeavesTheRewriteButSaysSo) {
  TempDir dir;
  write_file(dir / "board.asc", kWrapped);
  EXPECT_EQ(rewrite(dir / "board.asc", Op::kSyncDirectory), RewriteOutcome::kNotFlushed);
  EXPECT_EQ(read_file(dir / "board.asc"), kNormalised);
}

// A failure at any step before the rename leaves the export as it was, the
// same file byte for byte, and no temporary file beside it.
class FailedStep : public ::testing::TestWithParam<Op> {};

TEST_P(FailedStep, LeavesTheExportUntouched) {
  TempDir dir;
  const fs::path path = dir / "board.asc";
  write_file(path, kWrapped);
#ifndef _WIN32
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
#endif

  EXPECT_EQ(rewrite(path, GetParam()), RewriteOutcome::kNotRewritten);
  EXPECT_EQ(read_file(path), kWrapped);
#ifndef _WIN32
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a copy of it
#endif
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"board.asc"}));
}

// kSyncDirectory is absent because it comes after the rename and has its own test above. The
// operation names become test names, which GoogleTest wants unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Steps, FailedStep,
                         ::testing::Values(Op::kRead, Op::kCanReplace, Op::kCreateExclusive,
                                           Op::kTakeAttributes, Op::kEntryInfo, Op::kWrite, Op::kSync,
                                           Op::kClose, Op::kRename),
                         [](const ::testing::TestParamInfo<Op>& param) {
                           return std::string(testing::op_name(param.param));
                         });

#ifndef _WIN32
// The same refusals from the host itself, as an ordinary user meets them: a
// read-only export, and a directory that takes no new file.
struct Refusal {
  // Also the suffix of the test name, so it holds letters only.
  std::string name;
  fs::perms file;
  fs::perms dir;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusedByTheHost : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedByTheHost, LeavesTheExportUntouched) {
  TempDir top;
  const fs::path dir = top / "board";
  const fs::path path = dir / "board.asc";
  fs::create_directory(dir);
  write_file(path, kWrapped);
  testing::give_to_unprivileged_user(dir);
  testing::give_to_unprivileged_user(path);
  // The unprivileged user needs search permission on the top directory to reach "board" inside it.
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(path, GetParam().file);
  fs::permissions(dir, GetParam().dir);

  // Permission bits do not hold back a superuser, so the rewrite runs as an ordinary user even
  // when the tests run as root.
  const int outcome = testing::run_unprivileged([&] {
    // An export that could not be opened becomes kRewritten, which the check below rejects. The
    // test thus passes only if the export was opened and then refused.
    return static_cast<int>(join_and_rewrite(host_file_system(), path).value_or(RewriteOutcome::kRewritten));
  });
  EXPECT_EQ(outcome, static_cast<int>(RewriteOutcome::kNotRewritten));
  EXPECT_EQ(read_file(path), kWrapped);
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"board.asc"}));
}

constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kReadWrite = kReadOnly | fs::perms::owner_write;
constexpr fs::perms kOpenDir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
// Mode 0555: the directory can still be listed and entered, but its owner cannot create or rename
// entries in it.
constexpr fs::perms kClosedDir = kOpenDir & ~fs::perms::owner_write;

// A POSIX rename needs write permission on the directory, not on the file replaced, so the
// read-only export has to be refused on its own account. In the second case the export itself is
// writable, yet it is not overwritten in place when no new file can be made.
INSTANTIATE_TEST_SUITE_P(Host, RefusedByTheHost,
                         ::testing::Values(Refusal{"ReadOnlyExport", kReadOnly, kOpenDir},
                                           Refusal{"DirectoryRefusesNewFile", kReadWrite, kClosedDir}),
                         [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });

#endif  // _WIN32

}  // namespace
}  // namespace tolmere
