// A date whose 10,000 article file names are all taken fails the run as a
// whole: each of its articles is named with its date, the old board stays,
// and the dry run says the same before anything is tried. The 10,000 files
// are kept in memory; a run's failure that keeps the old board on the disk
// is RunConversion.FailedWritingPassEndsWithTheBoardKeptLine's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFullDate = "20030301";

// Articles 1 and 3 of the full date, article 2 of the next day; each opens
// a thread, so the display order is 3, 2, 1.
const std::string kExport = testing::export_bytes(
    {"conf.LastNum=3", "1.Date=20030301120000", "2.Date=20030302120000", "3.Date=20030301130000"});

// A board directory in memory with the export and an earlier board, and
// every name of kFullDate in `data` taken by the files of an earlier run;
// every call on it is counted.
struct FullDateBoard {
  FullDateBoard() {
    memory.make_directories(dir / "data");
    memory.write_file(dir / "export.asc", kExport);
    memory.write_file(dir / "index.cgi", testing::kEarlierIndex);
    memory.write_file(dir / "count.cgi", testing::kEarlierCount);
    memory.write_file(dir / "data" / "199901010000.cgi", testing::kEarlierArticle);
    const std::unique_ptr<Directory> data = memory.open_directory(dir / "data").handle;
    for (int s = 0; s < 10000; ++s) {
      char name[32];
      std::snprintf(name, sizeof name, "%.8s%04d.cgi", kFullDate.data(), s);
      memory.create_exclusive(*data, name);
    }
  }
  // The board's tree without the export.
  std::vector<std::string> board() {
    std::vector<std::string> tree = testing::board_tree_from(memory.tree(dir));
    std::erase_if(tree, [](const std::string& entry) { return entry.starts_with("export.asc:"); });
    return tree;
  }
  testing::MemoryFileSystem memory;
  fs::path dir = testing::MemoryFileSystem::root() / "board";
  testing::FaultyFileSystem files{dir, memory};
};

// "자료번호:%d - 날짜 20030301의 자료 파일 이름(0000~9999)이 모두 쓰이고 있어 변환할 수 없습니다."
std::string used_up_line(char number) {
  return std::string("\xc0\xda\xb7\xe1\xb9\xf8\xc8\xa3:") + number +
         " - \xb3\xaf\xc2\xa5 20030301\xc0\xc7 \xc0\xda\xb7\xe1 \xc6\xc4\xc0\xcf \xc0\xcc\xb8\xa7(0000~9999)"
         "\xc0\xcc \xb8\xf0\xb5\xce \xbe\xb2\xc0\xcc\xb0\xed \xc0\xd6\xbe\xee \xba\xaf\xc8\xaf\xc7\xd2 \xbc\xf6"
         " \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n";
}

// " 게시판 디렉터리: [%s]", which ends each closing line, with the board directory `dir`.
std::string naming(const fs::path& dir) {
  return " \xb0\xd4\xbd\xc3\xc6\xc7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae: [" + testing::board_text(dir) + "]\n";
}

// "변환하지 못했습니다: 게시판 파일은 원래대로 남아 있습니다 (쓸 자료 1개, 변환하지 못하는 번호 0개)."
const std::string kBoardKeptWords =
    "\xba\xaf\xc8\xaf\xc7\xcf\xc1\xf6 \xb8\xf8\xc7\xdf\xbd\xc0\xb4\xcf\xb4\xd9: \xb0\xd4\xbd\xc3\xc6\xc7 "
    "\xc6\xc4\xc0\xcf\xc0\xba \xbf\xf8\xb7\xa1\xb4\xeb\xb7\xce \xb3\xb2\xbe\xc6 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9 ("
    "\xbe\xb5 \xc0\xda\xb7\xe1 1\xb0\xb3, \xba\xaf\xc8\xaf\xc7\xcf\xc1\xf6 \xb8\xf8\xc7\xcf\xb4\xc2 "
    "\xb9\xf8\xc8\xa3 0\xb0\xb3).";

// "이대로는 변환되지 않습니다 (종료 상태 255)."
const std::string kWouldFailWords =
    "\xc0\xcc\xb4\xeb\xb7\xce\xb4\xc2 \xba\xaf\xc8\xaf\xb5\xc7\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9 ("
    "\xc1\xbe\xb7\xe1 \xbb\xf3\xc5\xc2 255).";

TEST(UsedUpDate, FailsTheRunNamingEachArticleAndKeepsTheOldBoard) {
  FullDateBoard board;
  const fs::path& dir = board.dir;
  const std::vector<std::string> before = board.board();
  const testing::InProcessRun run = testing::run_in_process(board.files, {(dir / "export.asc").string()});

  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(run.out, testing::kBanner + testing::summary(4, 3) + used_up_line('3') + used_up_line('1') +
                         kBoardKeptWords + naming(dir));
  // The old board and `data` as they were; the export is rewritten.
  EXPECT_EQ(board.board(), before);
  // The full date was probed through once; its second article cost nothing.
  EXPECT_LE(board.files.calls_of(testing::Op::kEntryInfo), 10000 + 10);
}

TEST(UsedUpDate, CheckForetellsTheFailureAndChangesNothing) {
  FullDateBoard board;
  const fs::path& dir = board.dir;
  const std::vector<std::string> before = board.board();
  const testing::InProcessRun run =
      testing::run_in_process(board.files, {"--check", (dir / "export.asc").string()});

  EXPECT_EQ(run.status, ExitStatus::kFailed);
  const std::string lines = testing::summary(4, 3) + used_up_line('3') + used_up_line('1');
  EXPECT_EQ(run.out.substr(0, testing::kBanner.size() + lines.size()), testing::kBanner + lines);
  EXPECT_TRUE(run.out.ends_with(kWouldFailWords + naming(dir))) << run.out;
  EXPECT_EQ(board.board(), before);
  EXPECT_EQ(board.memory.read_file(dir / "export.asc"), kExport);
}

}  // namespace
}  // namespace tolmere
