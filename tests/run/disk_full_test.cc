// A disk that fills up while the board is written: the run stops at the
// first file that fails, says once which file and why, and leaves the old
// board as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include "board/file_naming.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

// `count` articles of one date, each with a body of `body` bytes.
std::string many_articles(int count, std::size_t body) {
  std::string last = "conf.LastNum=";
  last += std::to_string(count);
  std::vector<std::string> lines = {std::move(last)};
  for (int n = 1; n <= count; ++n) {
    std::string number = std::to_string(n);
    lines.push_back(number + ".Date=20030301120000");
    number.append(".Text=").append(body, 'b');
    lines.push_back(std::move(number));
  }
  return testing::export_bytes(lines);
}

// Every line that says a file failed.
int failure_lines(const std::string& out) {
  int lines = 0;
  for (Text text : {Text::kNotCreated, Text::kNotWritten, Text::kNotReplaced, Text::kNotRemoved,
                    Text::kNotSynced, Text::kNotRewritten, Text::kNotFlushed}) {
    lines += testing::lines_starting_as(out, text);
  }
  return lines;
}

void expect_the_earlier_board(const fs::path& dir) {
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), testing::kEarlierIndex);
  EXPECT_EQ(testing::read_file(dir / "count.cgi"), testing::kEarlierCount);
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"199901010000.cgi"}));
}

TEST(DiskFull, FromTheTenthArticleWriteGivesOneLineWithTheReasonAndTheOldBoard) {
  TempDir dir;
  write_file(dir / "e.asc", many_articles(40, 100));
  testing::lay_out_earlier_board(dir.path());
  testing::FaultyFileSystem files(dir.path());
  files.fail_with(testing::no_space_code());
  int article_writes = 0;
  files.fail_when([&](testing::Op op, const fs::path& path) {
    return op == testing::Op::kWrite && path.parent_path().filename() == kDataDirName &&
           ++article_writes >= 10;
  });
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "e.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(failure_lines(run.out), 1) << run.out;
  EXPECT_NE(run.out.find("] (" + testing::fixture_text(Text::kReasonNoSpace, kCp949) + ")\n"),
            std::string::npos);
  // The closing line has the whole board's figures.
  EXPECT_TRUE(run.out.ends_with(
      testing::fixture_text(Text::kBoardKept, kCp949, {40, 0, testing::board_text(dir.path())})))
      << run.out;
  expect_the_earlier_board(dir.path());
}

#ifndef _WIN32
// A small file system of its own, mounted by the test (as root), which the
// test fills to the last byte once the first article file is created: the
// host itself refuses the writes.
TEST(DiskFull, ARealFileSystemFilledDuringTheWritingPass) {
  TempDir top;
  const fs::path dir = top / "board";
  fs::create_directory(dir);
  if (::mount("tolmere-test", dir.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  write_file(dir / "e.asc", many_articles(40, 100));
  testing::lay_out_earlier_board(dir);
  testing::FaultyFileSystem files(dir);
  bool filled = false;
  files.before_create = [&](const fs::path& path) {
    if (filled || path.parent_path().filename() != kDataDirName) return;
    filled = true;
    std::FILE* filler = std::fopen((dir / ".filler").c_str(), "wb");
    if (filler == nullptr) return;
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  };
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "e.asc").string()});
  EXPECT_TRUE(filled);
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(failure_lines(run.out), 1) << run.out;
  EXPECT_NE(run.out.find("] (" + testing::fixture_text(Text::kReasonNoSpace, kCp949) + ")\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(
      run.out.ends_with(testing::fixture_text(Text::kBoardKept, kCp949, {40, 0, testing::board_text(dir)})))
      << run.out;
  expect_the_earlier_board(dir);
  ::umount2(dir.c_str(), MNT_DETACH);
}
#endif

}  // namespace
}  // namespace tolmere
