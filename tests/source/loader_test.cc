#include "source/loader.h"

#include <gtest/gtest.h>

#include <string>

#include "source/line_reader.h"
#include "support/faulty_file_system.h"
#include "support/memory_file.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(LoadSource, FillsTheTableAndCountsEveryLine) {
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExportJoined);
  ArticleTable table;
  ASSERT_EQ(load_source(host_file_system(), dir / "board.asc", table), LoadOutcome::kLoaded);
  EXPECT_EQ(table.line_count, 11);
  EXPECT_EQ(table.last_number, 3);
  EXPECT_EQ(table.record(1).date_text.view(), "1999/10/16,01:38:04");
  EXPECT_EQ(table.record(1).name.view(), "Kim");
  EXPECT_EQ(*table.record(1).text, "Hello\r\nworld");
  EXPECT_EQ(table.record(2).thread, 1);
  EXPECT_EQ(table.record(2).subject.view(), "Re: Hello");
  EXPECT_EQ(*table.record(2).text, "ok");
  EXPECT_EQ(table.record(3).number, 0);
}

TEST(LoadSource, EmptyFileIsLoadedWithNothingInIt) {
  TempDir dir;
  write_file(dir / "empty.asc", "");
  ArticleTable table;
  EXPECT_EQ(load_source(host_file_system(), dir / "empty.asc", table), LoadOutcome::kLoaded);
  EXPECT_EQ(table.line_count, 0);
  EXPECT_EQ(table.last_number, 0);
}

TEST(LoadSource, MissingFileOrDirectoryCannotBeOpened) {
  TempDir dir;
  ArticleTable table;
  EXPECT_EQ(load_source(host_file_system(), dir / "missing.asc", table), LoadOutcome::kCannotOpen);
  EXPECT_EQ(load_source(host_file_system(), dir.path(), table), LoadOutcome::kCannotOpen);
  EXPECT_EQ(table.line_count, 0);
}

TEST(LoadSource, ReadErrorIsToldApartFromTheEnd) {
  TempDir dir;
  write_file(dir / "board.asc", "conf.LastNum=1\r\n1.Date=20030301\r\n");
  testing::FaultyFileSystem files(dir.path());
  files.fail_when([](testing::Op op, const std::filesystem::path&) { return op == testing::Op::kRead; });
  ArticleTable table;
  EXPECT_EQ(load_source(files, dir / "board.asc", table), LoadOutcome::kReadError);
}

TEST(LongLineIsReadInPieces, EachPieceCountsAndIsParsedOnItsOwn) {
  TempDir dir;
  // A Text line of two full pieces and a bit: the second piece happens to
  // read as a line for article 6, the third is a piece with no number.
  std::string first = "5.Text=" + std::string(kLinePiece - 7, 't');
  std::string second = "6.Subject=" + std::string(kLinePiece - 10, 's');
  write_file(dir / "long.asc", first + second + "tail\r\n7.Name=x");
  ArticleTable table;
  ASSERT_EQ(load_source(host_file_system(), dir / "long.asc", table), LoadOutcome::kLoaded);
  EXPECT_EQ(table.line_count, 4);
  EXPECT_EQ(table.record(5).text->size(), kLinePiece - 7);
  EXPECT_EQ(table.record(6).subject.size(), 255u);
  EXPECT_EQ(table.record(7).name.view(), "x");
}

}  // namespace
}  // namespace tolmere
