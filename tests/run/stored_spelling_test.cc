// A run on a file system that finds names without regard to case and keeps
// them as they were first written, as NTFS does: the export keeps the name
// stored on the disk, whatever case the user typed it in. (On the disk
// itself: WindowsBinary.ExportTypedInAnotherCaseKeepsItsName.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/memory_file_system.h"
#include "support/run_helpers.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

TEST(StoredSpelling, ExportTypedInAnotherCaseKeepsItsName) {
  testing::MemoryFileSystem::Options ntfs;
  ntfs.fold_case = true;
  testing::MemoryFileSystem files(ntfs);
  const fs::path dir = files.work_in("board");
  ASSERT_TRUE(files.write_file(dir / "Board.asc", testing::kExampleExport));
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "BOARD.ASC").string()});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded) << run.out;
  // The lock file stays, as on POSIX hosts.
  std::vector<std::string> names = files.list(dir);
  std::erase(names, ".tolmere.lock");
  EXPECT_EQ(names, (std::vector<std::string>{".tolmere", "Board.asc", "count.cgi", "data", "index.cgi"}));
  EXPECT_EQ(files.read_file(dir / "Board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(files.read_file(dir / "data" / "199910160000.cgi"), testing::kExampleArticle1);
}

}  // namespace
}  // namespace tolmere
