#include "source/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_file.h"

namespace tolmere {
namespace {

using namespace std::string_literals;

struct ReadAll {
  std::vector<std::string> lines;
  ReadStatus last = ReadStatus::kLine;
};

ReadAll read_all(MemoryInputFile& file, std::size_t piece = kLinePiece) {
  LineReader reader(file, piece);
  ReadAll result;
  std::string line;
  while ((result.last = reader.next(line)) == ReadStatus::kLine) result.lines.push_back(line);
  return result;
}

TEST(LineReader, LinesEndAfterTheirLfAndTheLastNeedsNone) {
  MemoryInputFile file("a\r\nbb\n\ncc", 2);
  ReadAll all = read_all(file);
  EXPECT_EQ(all.lines, (std::vector<std::string>{"a\r\n", "bb\n", "\n", "cc"}));
  EXPECT_EQ(all.last, ReadStatus::kEnd);
}

TEST(LineReader, KeepsZeroBytes) {
  MemoryInputFile file("a\0b\nc"s);
  EXPECT_EQ(read_all(file).lines, (std::vector<std::string>{"a\0b\n"s, "c"}));
}

TEST(LongLineIsReadInPieces, OfAtMostThePieceSize) {
  MemoryInputFile file("abcdefg\nhi", 3);
  EXPECT_EQ(read_all(file, 3).lines, (std::vector<std::string>{"abc", "def", "g\n", "hi"}));
}

TEST(LongLineIsReadInPieces, AtTheRealSize) {
  std::string line(kLinePiece * 2 + 10, 'x');
  MemoryInputFile file(line + "\nz");
  ReadAll all = read_all(file);
  ASSERT_EQ(all.lines.size(), 4u);
  EXPECT_EQ(all.lines[0].size(), kLinePiece);
  EXPECT_EQ(all.lines[1].size(), kLinePiece);
  EXPECT_EQ(all.lines[2], std::string(10, 'x') + "\n");
  EXPECT_EQ(all.lines[3], "z");
}

TEST(LineReader, AnLfRightAfterAFullPieceIsALineOfItsOwn) {
  MemoryInputFile file("abc\nd");
  EXPECT_EQ(read_all(file, 3).lines, (std::vector<std::string>{"abc", "\n", "d"}));
}

TEST(LineReader, EmptyFileHasNoLines) {
  MemoryInputFile file("");
  ReadAll all = read_all(file);
  EXPECT_TRUE(all.lines.empty());
  EXPECT_EQ(all.last, ReadStatus::kEnd);
}

TEST(LineReader, ReadErrorIsReportedAfterTheLinesBeforeIt) {
  MemoryInputFile file("one\ntwo\nthree\n", 4, 9);
  ReadAll all = read_all(file);
  EXPECT_EQ(all.lines, (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_EQ(all.last, ReadStatus::kError);
}

}  // namespace
}  // namespace tolmere
