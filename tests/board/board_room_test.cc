// The least room a run takes, against what the file system has left.
#include "board/board_room.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolmere {
namespace {

constexpr std::uint64_t kBlock = 4096;

FreeRoom disk(std::uint64_t free_bytes, std::optional<std::uint64_t> free_files, std::uint64_t block = kBlock) {
  FreeRoom room;
  room.block_size = block;
  room.free_bytes = free_bytes;
  room.free_files = free_files;
  return room;
}

// Articles 1 and 3 of a full date, 2 absent, 4 without a date, 5 above the
// last number.
void lay_out(ArticleTable& table) {
  table.last_number = 4;
  for (std::int32_t n : {1, 3, 4, 5}) table.record(n).number = n;
  for (std::int32_t n : {1, 3, 5}) table.record(n).date_digits.assign("20030301120000");
  // The body refers to the loaded text, which outlives every table here.
  static const std::string body(5000, 't');
  table.record(3).text = body;
}

// A board with `data` and `.tolmere`, and its export on another file system.
RunFiles second_run() {
  RunFiles run;
  run.board = "/srv/board";
  run.export_dir = "/backup";
  return run;
}

// The bytes the run needs, as the verdict on a disk with no room tells it.
std::uint64_t needed(const ArticleTable& table, const RunFiles& run, FreeRoom room) {
  room.free_bytes = 0;
  return check_room(table, run, room).needed;
}

TEST(BoardRoom, CountsNamedArticlesTheBoardFilesTheJournalAndTheUndoRecordInWholeBlocks) {
  ArticleTable table;
  lay_out(table);
  // Article 1 one block, article 3 two, index.cgi, count.cgi and the
  // journal, which becomes the undo record, one each: six blocks.
  const std::uint64_t six_blocks = 6 * kBlock;
  EXPECT_EQ(check_room(table, second_run(), disk(six_blocks, std::nullopt)).verdict, RoomVerdict::kEnough);
  const RoomCheck short_by_a_byte = check_room(table, second_run(), disk(six_blocks - 1, std::nullopt));
  EXPECT_EQ(short_by_a_byte.verdict, RoomVerdict::kTooLittleRoom);
  EXPECT_EQ(short_by_a_byte.needed, six_blocks);
  EXPECT_EQ(short_by_a_byte.left, six_blocks - 1);
}

struct RunCase {
  std::string name;
  std::function<void(RunFiles&, FreeRoom&)> make;
  std::uint64_t blocks;  // needed for the board of lay_out
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunRoom : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunRoom, NeedsTheRunsFullestMoment) {
  ArticleTable table;
  lay_out(table);
  RunFiles run = second_run();
  FreeRoom room = disk(0, std::nullopt);
  GetParam().make(run, room);
  EXPECT_EQ(needed(table, run, room), GetParam().blocks * kBlock);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunRoom,
    ::testing::Values(
        RunCase{"SecondRun", [](RunFiles&, FreeRoom&) {}, 6},
        // The rewrite replaces the export it stood beside: nothing more
        // once it is in place.
        RunCase{"RewriteOfTheExportOnTheSameDisk",
                [](RunFiles& run, FreeRoom&) {
                  run.export_here = true;
                  run.export_size = 2 * kBlock;
                  run.rewrite_size = 2 * kBlock - 10;
                  run.export_freed = true;
                },
                6},
        // An export of another name as well stays: its rewrite is two blocks more.
        RunCase{"RewriteOfAnExportThatKeepsAnotherName",
                [](RunFiles& run, FreeRoom&) {
                  run.export_here = true;
                  run.export_size = 2 * kBlock;
                  run.rewrite_size = 2 * kBlock;
                },
                8},
        // A large export: the moment its rewrite stands beside it, with the
        // journal's first block.
        RunCase{"RewriteBesideALargeExport",
                [](RunFiles& run, FreeRoom&) {
                  run.export_here = true;
                  run.export_size = 100 * kBlock;
                  run.rewrite_size = 100 * kBlock;
                  run.export_freed = true;
                },
                101},
        // Hard links cost nothing; copies of an old index.cgi of two blocks
        // and a count.cgi of one cost three.
        RunCase{"OldBoardKeptByLinks",
                [](RunFiles& run, FreeRoom&) {
                  run.old_index_size = kBlock + 1;
                  run.old_count_size = 10;
                },
                6},
        RunCase{"OldBoardKeptByCopies",
                [](RunFiles& run, FreeRoom& room) {
                  run.old_index_size = kBlock + 1;
                  run.old_count_size = 10;
                  room.hard_links = false;
                },
                9},
        // Directories of their own: `data` and `.tolmere` made, a block
        // each, and `data` grown by its two entries, one block more.
        RunCase{"DirectoriesMadeAndGrown",
                [](RunFiles& run, FreeRoom& room) {
                  run.makes_data = true;
                  run.makes_hidden = true;
                  room.entry_bytes = 80;
                },
                9},
        // tmpfs: directories take no room of their own.
        RunCase{"DirectoriesMadeWhereTheyTakeNoRoom",
                [](RunFiles& run, FreeRoom&) {
                  run.makes_data = true;
                  run.makes_hidden = true;
                },
                6}),
    [](const ::testing::TestParamInfo<RunCase>& param) { return param.param.name; });

TEST(BoardRoom, TheJournalAndTheUndoRecordGrowWithEveryArticleAndTakenName) {
  ArticleTable table;
  table.last_number = 1000;
  for (std::int32_t n = 1; n <= 1000; ++n) {
    table.record(n).number = n;
    table.record(n).date_digits.assign("20030301120000");
  }
  // A thousand articles of some 40 bytes: the journal's three records for
  // each take more than the index lines do.
  const FreeRoom room = disk(0, std::nullopt, 1);
  const std::uint64_t bytes = needed(table, second_run(), room);
  EXPECT_GT(bytes, 1000 * (40 + 14 + 2 + 3 * 40));
  RunFiles taken = second_run();
  taken.taken_names = 100;
  EXPECT_GT(needed(table, taken, room), bytes + 100 * 40);
  // The file system's largest file number is how long a record's numbers
  // get: a small count of files takes less than the largest number.
  FreeRoom counted = room;
  counted.largest_file_number = 999;
  EXPECT_LT(needed(table, second_run(), counted), bytes - 1000 * 16);
}

TEST(BoardRoom, NeedsAFileForEachNamedArticleAndTheRunsOwn) {
  ArticleTable table;
  lay_out(table);
  // Two article files, index.cgi, count.cgi, the journal (the undo record to
  // be) and the lock file.
  EXPECT_EQ(check_room(table, second_run(), disk(1 << 30, 6)).verdict, RoomVerdict::kEnough);
  const RoomCheck one_short = check_room(table, second_run(), disk(1 << 30, 5));
  EXPECT_EQ(one_short.verdict, RoomVerdict::kTooFewFiles);
  EXPECT_EQ(one_short.needed, 6u);
  EXPECT_EQ(one_short.left, 5u);
  // The directories made and the copies kept are files too.
  RunFiles first = second_run();
  first.makes_data = true;
  first.makes_hidden = true;
  first.old_index_size = 10;
  first.old_count_size = 10;
  EXPECT_EQ(check_room(table, first, disk(1 << 30, 8)).verdict, RoomVerdict::kEnough);
  EXPECT_EQ(check_room(table, first, disk(1 << 30, 7)).needed, 8u);
  FreeRoom without_links = disk(1 << 30, 10);
  without_links.hard_links = false;
  EXPECT_EQ(check_room(table, first, without_links).verdict, RoomVerdict::kEnough);
  without_links.free_files = 9;
  EXPECT_EQ(check_room(table, first, without_links).needed, 10u);
  // A file system that keeps no count of its files is never short of them.
  EXPECT_EQ(check_room(table, second_run(), disk(1 << 30, std::nullopt)).verdict, RoomVerdict::kEnough);
}

}  // namespace
}  // namespace tolmere
