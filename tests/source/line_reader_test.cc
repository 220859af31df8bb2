/*
 * Runs in-memory files through LineReader and compares the lines it hands out, line ends included,
 * with those expected. read_all calls next until the status is no longer kLine and keeps that last
 * status, which tells a normal end from a read error.
 */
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

ReadAll read_all(testing::MemoryInputFile& file) {
  LineReader reader(file);
  ReadAll result;
  std::string line;
  while ((result.last = reader.next(line)) == ReadStatus::kLine) result.lines.push_back(line);
  return result;
}

TEST(LineReader, LinesEndAfterTheirLfAndTheLastNeedsNone) {
  testing::MemoryInputFile file("a\r\nbb\n\ncc", 2);
  ReadAll all = read_all(file);
  EXPECT_EQ(all.lines, (std::vector<std::string>{"a\r\n", "bb\n", "\n", "cc"}));
  EXPECT_EQ(all.last, ReadStatus::kEnd);
}

TEST(LineReader, KeepsZeroBytes) {
  // The s suffix keeps the length of the literal; as a plain C string it would end at the zero
  // byte.
  testing::MemoryInputFile file("a\0b\nc"s);
  EXPECT_EQ(read_all(file).lines, (std::vector<std::string>{"a\0b\n"s, "c"}));
}

TEST(LineReader, ALineOfAnyLengthComesWhole) {
  // Longer than any read of the file, and far longer than the 2 MB pieces
  // the board's own tools cut lines into.
  const std::string line(5'000'000, 'x');
  testing::MemoryInputFile file(line + "\nz", 4096);
  ReadAll all = read_all(file);
  ASSERT_EQ(all.lines.size(), 2u);
  EXPECT_EQ(all.lines[0], line + "\n");
  EXPECT_EQ(all.lines[1], "z");
}

TEST(LineReader, EmptyFileHasNoLines) {
  testing::MemoryInputFile file("");
  ReadAll all = read_all(file);
  EXPECT_TRUE(all.lines.empty());
  EXPECT_EQ(all.last, ReadStatus::kEnd);
}

TEST(LineReader, ReadErrorIsReportedAfterTheLinesBeforeIt) {
  // The read fails at byte 9, one byte into "three". The bytes of that unfinished line are not
  // handed out as a line.
  testing::MemoryInputFile file("one\ntwo\nthree\n", 4, 9);
  ReadAll all = read_all(file);
  EXPECT_EQ(all.lines, (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_EQ(all.last, ReadStatus::kError);
}

}  // namespace
}  // namespace tolmere
