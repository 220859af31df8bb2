// The least room a board takes, against what the file system has left.
#include "board/board_room.h"

#include <gtest/gtest.h>

#include <string>

namespace tolmere {
namespace {

FreeRoom disk(std::uint64_t free_bytes, std::optional<std::uint64_t> free_files, std::uint64_t block = 4096) {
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
  table.record(3).text = std::string(5000, 't');
}

TEST(BoardRoom, CountsNamedArticlesTheBoardFilesAndTheRewriteInWholeBlocks) {
  ArticleTable table;
  lay_out(table);
  // Article 1 one block, article 3 two, index.cgi and count.cgi one each, the
  // rewrite two: seven blocks.
  const std::uint64_t seven_blocks = 7 * 4096;
  EXPECT_EQ(check_room(table, 4097, disk(seven_blocks, std::nullopt)).verdict, RoomVerdict::kEnough);
  const RoomCheck short_by_a_byte = check_room(table, 4097, disk(seven_blocks - 1, std::nullopt));
  EXPECT_EQ(short_by_a_byte.verdict, RoomVerdict::kTooLittleRoom);
  EXPECT_EQ(short_by_a_byte.needed, seven_blocks);
  EXPECT_EQ(short_by_a_byte.left, seven_blocks - 1);
  // Without the rewrite, five blocks do.
  EXPECT_EQ(check_room(table, 0, disk(5 * 4096, std::nullopt)).verdict, RoomVerdict::kEnough);
}

TEST(BoardRoom, NeedsAFileForEachNamedArticleAndThreeMore) {
  ArticleTable table;
  lay_out(table);
  EXPECT_EQ(check_room(table, 0, disk(1 << 30, 5)).verdict, RoomVerdict::kEnough);
  const RoomCheck one_short = check_room(table, 0, disk(1 << 30, 4));
  EXPECT_EQ(one_short.verdict, RoomVerdict::kTooFewFiles);
  EXPECT_EQ(one_short.needed, 5u);
  EXPECT_EQ(one_short.left, 4u);
  // A file system that keeps no count of its files is never short of them.
  EXPECT_EQ(check_room(table, 0, disk(1 << 30, std::nullopt)).verdict, RoomVerdict::kEnough);
}

TEST(BoardRoom, UnknownBlockSizeCountsBytes) {
  ArticleTable table;
  lay_out(table);
  // Article 1's line is 31 bytes, article 3's 5031, index.cgi 11 + 2 * 14,
  // count.cgi 11 + 2 * 2.
  const std::uint64_t bytes = 31 + 5031 + 39 + 15;
  EXPECT_EQ(check_room(table, 0, disk(bytes, std::nullopt, 0)).verdict, RoomVerdict::kEnough);
  EXPECT_EQ(check_room(table, 0, disk(bytes - 1, std::nullopt, 0)).verdict, RoomVerdict::kTooLittleRoom);
}

}  // namespace
}  // namespace tolmere
