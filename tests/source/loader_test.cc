/*
 * Follows an export from its bytes to a filled ArticleTable at two levels. The load_joined tests
 * pass text whose lines are already joined and check the LoadStats counted on the way; the
 * read_export tests go through a file and also check the outcome, the digest and what a failure
 * leaves in the table. Article bodies are views into the loaded text, so the text or the
 * ExportContent that owns it has to stay alive while they are read.
 */
#include "source/loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/hashing_file.h"
#include "support/faulty_file_system.h"
#include "support/memory_file.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ReadExport, FillsTheTableAndCountsEveryLine) {
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExportJoined);
  ArticleTable table;
  // Held in a variable for the whole test: the bodies compared below lie in its text and would
  // dangle if the result were dropped.
  ExportContent content = read_export(host_file_system(), dir / "board.asc", table);
  ASSERT_EQ(content.outcome, ExportOutcome::kLoaded);
  EXPECT_EQ(content.stats.last_number_lines, 1);
  EXPECT_EQ(table.line_count, 11);
  EXPECT_EQ(table.last_number, 3);
  EXPECT_EQ(table.record(1).date_text.view(), "1999/10/16,01:38:04");
  EXPECT_EQ(table.record(1).name.view(), "Kim");
  EXPECT_EQ(*table.record(1).text, "Hello\r\nworld");
  EXPECT_EQ(table.record(2).thread, 1);
  EXPECT_EQ(table.record(2).subject.view(), "Re: Hello");
  EXPECT_EQ(*table.record(2).text, "ok");
  // The last number is 3, yet an article that no line names keeps an empty record.
  EXPECT_EQ(table.record(3).number, 0);
}

TEST(ReadExport, LeavesTheFileAsItIsAndKeepsItsBytesDigest) {
  TempDir dir;
  // The '!' at the line end, the CR LF and one blank of the next line vanish in the join, and %6F
  // decodes to 'o': "one!" and " tw%6F" become "onetwo".
  const std::string wrapped = "conf.LastNum=1\r\n1.Text=one!\r\n tw%6F\r\n";
  write_file(dir / "board.asc", wrapped);
  ArticleTable table;
  ExportContent content = read_export(host_file_system(), dir / "board.asc", table);
  ASSERT_EQ(content.outcome, ExportOutcome::kLoaded);
  EXPECT_EQ(*table.record(1).text, "onetwo");
  // The body lies in the loaded text itself, decoded where it was joined.
  EXPECT_GE(table.record(1).text->data(), content.text.view().data());
  // Six is the length of "onetwo", so the whole body has to end inside the loaded text.
  EXPECT_LE(table.record(1).text->data() + 6, content.text.view().data() + content.text.size);
  // Size and hash describe the file as it is on disk, before joining and decoding shorten the
  // text.
  EXPECT_EQ(content.bytes.size, wrapped.size());
  EXPECT_EQ(content.bytes.hash, content_hash(wrapped));
  EXPECT_EQ(testing::read_file(dir / "board.asc"), wrapped);
}

// The lines are loaded as they are read: a read error part-way leaves no
// article of them in the table.
TEST(ReadExport, AReadErrorPartWayLeavesNothingLoaded) {
  std::string bytes = "conf.LastNum=2\r\n1.Subject=a\r\n2.Subject=b\r\n";
  // Taken before the long line is appended, so the lines before the failure are complete and could
  // have been loaded already.
  const std::size_t fail_at = bytes.size();
  bytes += "2.Name=" + std::string(3 << 20, 'x') + "\r\n";
  ExportFile source;
  source.file = std::make_unique<testing::MemoryInputFile>(bytes, 7, fail_at);
  // The source is built by hand and not by open_export, so its identity has to be filled in from
  // the file.
  source.identity = *source.file->identity();
  ArticleTable table;
  const ExportContent content = read_export(source, table);
  EXPECT_EQ(content.outcome, ExportOutcome::kNotReadToEnd);
  // The conf.LastNum line was read before the failure, but its value must not stay behind either.
  EXPECT_EQ(table.last_number, 0);
  EXPECT_EQ(table.line_count, 0);
  EXPECT_TRUE(table.record(1).subject.empty());
  EXPECT_EQ(content.stats.last_number_lines, 0);
}

TEST(ReadExport, FileWithoutALastNumberLineIsNoExport) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first line of the marked file begins with the three mark bytes and so is not taken for a
  // conf line. Its literal is split after \xBF because a hex escape runs on as long as hex digits
  // follow, and the 'c' of "conf" is one.
  const Case cases[] = {
      {"empty", ""},
      {"text", "Shopping list\r\n- milk = 2\r\n- bread\r\n"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "conf.LastNum=1\r\n1.Date=20030301\r\n"},
      {"index file", "<!--EOF-->\n200303010000|\n"},
      {"last number misspelt", "conf.LastNo=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "file", c.bytes);
    ArticleTable table;
    ExportContent content = read_export(host_file_system(), dir / "file", table);
    EXPECT_EQ(content.outcome, ExportOutcome::kNotAnExport);
    EXPECT_EQ(content.stats.last_number_lines, 0);
  }
}

TEST(ReadExport, AnEncodedLastNumberLineCountsAsTheParserReadsIt) {
  TempDir dir;
  write_file(dir / "board.asc", "conf%2ELastNum=2\r\n");
  ArticleTable table;
  // The content can be dropped at once here, since only the last number is read afterwards and no
  // body.
  EXPECT_EQ(read_export(host_file_system(), dir / "board.asc", table).outcome, ExportOutcome::kLoaded);
  EXPECT_EQ(table.last_number, 2);
}

TEST(LoadJoined, CountsWhatItIgnoresWithTheLineNumbers) {
  ArticleTable table;
  LoadStats stats;
  std::string joined =
      "conf.LastNum=3\nconf.Title=x\n1.Subject=a\n1.Colour=red\n\n10000.Name=b\n"
      "-1.Name=c\nabc.Name=d\n2.Hue=e\nconf.Skin=y";
  load_joined(joined, table, stats);
  EXPECT_EQ(table.line_count, 10);
  EXPECT_EQ(stats.last_number_lines, 1);
  EXPECT_EQ(stats.other_conf.count, 2);
  EXPECT_EQ(stats.other_conf.first, (std::vector<std::int32_t>{2, 10}));
  EXPECT_EQ(stats.unknown_key.first, (std::vector<std::int32_t>{4, 9}));
  EXPECT_EQ(stats.no_number.first, (std::vector<std::int32_t>{5, 8}));
  EXPECT_EQ(stats.out_of_range.first, (std::vector<std::int32_t>{6, 7}));
}

TEST(LoadJoined, KeepsTheFirstFewLineNumbersAndCountsTheRest) {
  ArticleTable table;
  LoadStats stats;
  std::string joined = "conf.LastNum=1";
  for (int i = 0; i < 8; ++i) joined += "\n1.Colour=x";
  load_joined(joined, table, stats);
  EXPECT_EQ(stats.unknown_key.count, 8);
  EXPECT_EQ(stats.unknown_key.first, (std::vector<std::int32_t>{2, 3, 4, 5, 6}));
}

TEST(LoadJoined, DistinguishesAUtf8ExportFromACodePage949OneBeforeAndAfterDecoding) {
  struct Case {
    const char* name;
    std::string joined;
    bool raw;
    bool decoded;
  };
  // raw_utf8 judges the text before decoding and decoded_utf8 the text after it. Encoded UTF-8 is
  // plain ASCII at first, so only the second is set. A raw UTF-8 name beside an encoded code page
  // 949 subject sets only the first, since %C7%D1 decodes to bytes that are not UTF-8. One stray
  // %B1 is enough to clear the second.
  const Case cases[] = {
      {"code page 949, encoded", "conf.LastNum=1\n1.Subject=%C7%D1%B1%DB", false, false},
      {"code page 949, raw", "conf.LastNum=1\n1.Name=\xB1\xE8\xC3\xB6\xBC\xF6", false, false},
      // Pairs that are well-formed UTF-8 too (U+01E1, U+0221): code page 949 all the same.
      {"code page 949 that is UTF-8 as well", "conf.LastNum=1\n1.Name=\xC7\xA1\xC8\xA1", false, false},
      {"UTF-8, encoded", "conf.LastNum=1\n1.Subject=%ED%95%9C%EA%B8%80", false, true},
      {"UTF-8, raw", "conf.LastNum=1\n1.Subject=\xED\x95\x9C\xEA\xB8\x80", true, true},
      {"UTF-8 raw beside code page 949 encoded",
       "conf.LastNum=1\n1.Name=\xEA\xB9\x80\n1.Subject=%C7%D1%B1%DB", true, false},
      {"ASCII only", "conf.LastNum=1\n1.Subject=abc", false, false},
      {"UTF-8 with one stray byte", "conf.LastNum=1\n1.Subject=%ED%95%9C%B1", false, false},
      {"a byte-order mark alone",
       "\xEF\xBB\xBF"
       "conf.LastNum=1\n1.Subject=abc",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArticleTable table;
    LoadStats stats;
    // Decoding changes the text in place, so each case is loaded from a copy of its const string.
    std::string joined = c.joined;
    load_joined(joined, table, stats);
    EXPECT_EQ(stats.raw_utf8, c.raw);
    EXPECT_EQ(stats.decoded_utf8, c.decoded);
  }
}

TEST(LoadJoined, CountsTheFieldLinesThatReachNoFileLowestLineFirst) {
  ArticleTable table;
  LoadStats stats;
  // Lines of articles 0, 3 and 7 (last number 2) reach no board file; a
  // later conf.LastNum line decides which.
  std::string joined =
      "conf.LastNum=9\n7.Name=a\n1.Name=b\n0.Name=c\n3.Name=d\n7.Date=20030301\nx5.Name=e\n"
      "3.Colour=f\nconf.LastNum=2\n2.Name=g";
  load_joined(joined, table, stats);
  EXPECT_EQ(stats.article_zero.count, 2);
  EXPECT_EQ(stats.article_zero.first, (std::vector<std::int32_t>{4, 7}));
  EXPECT_EQ(stats.above_last.count, 3);  // the unknown key of line 8 is counted as such
  EXPECT_EQ(stats.above_last.first, (std::vector<std::int32_t>{2, 5, 6}));
  EXPECT_EQ(stats.unknown_key.first, (std::vector<std::int32_t>{8}));
}

TEST(LoadJoined, NoLineReachesAboveTheLastArticle) {
  ArticleTable table;
  LoadStats stats;
  std::string joined = "conf.LastNum=2147483647\n9999.Name=a\n";
  load_joined(joined, table, stats);
  EXPECT_EQ(stats.above_last.count, 0);
}

// Empty text counts as no line at all, not as one blank line.
TEST(LoadJoined, EmptyTextHasNoLines) {
  ArticleTable table;
  LoadStats stats;
  std::string joined;
  load_joined(joined, table, stats);
  EXPECT_EQ(table.line_count, 0);
  EXPECT_EQ(table.last_number, 0);
}

TEST(ReadExport, MissingFileOrDirectoryCannotBeOpened) {
  TempDir dir;
  ArticleTable table;
  EXPECT_EQ(read_export(host_file_system(), dir / "missing.asc", table).outcome, ExportOutcome::kCannotOpen);
  // Opening a directory for reading can succeed on POSIX hosts, so a directory needs a refusal of
  // its own to give kCannotOpen.
  EXPECT_EQ(read_export(host_file_system(), dir.path(), table).outcome, ExportOutcome::kCannotOpen);
  EXPECT_EQ(table.line_count, 0);
}

TEST(ReadExport, ReadErrorIsNotTakenForTheEndAndLoadsNothing) {
  TempDir dir;
  write_file(dir / "board.asc", "conf.LastNum=1\r\n1.Date=20030301\r\n");
  testing::FaultyFileSystem files(dir.path());
  // Only reads are refused, so the file still opens. Taking the error for the end of the file
  // would give empty text and the outcome kNotAnExport.
  files.fail_when([](testing::Op op, const std::filesystem::path&) { return op == testing::Op::kRead; });
  ArticleTable table;
  EXPECT_EQ(read_export(files, dir / "board.asc", table).outcome, ExportOutcome::kNotReadToEnd);
  EXPECT_EQ(table.line_count, 0);
  EXPECT_EQ(table.last_number, 0);
}

TEST(ReadExport, ALineOfAHundredMebibytesArrivesWhole) {
  TempDir dir;
  // Far past the 2 MB pieces the board's own tools cut lines into; the '='
  // in the middle must not open a field of its own, and the escapes near
  // the end are decoded where they stand.
  std::string body(std::size_t{100} << 20, 't');
  body[std::size_t{60} << 20] = '=';
  // Ten bytes that decode to six: two for the escapes, one blank for the '+', and "end". The size
  // check below adds that 6.
  const std::string tail = "%B0%A1+end";
  write_file(dir / "long.asc", "conf.LastNum=7\r\n5.Text=" + body + tail + "\r\n7.Name=x");
  ArticleTable table;
  const ExportContent content = read_export(host_file_system(), dir / "long.asc", table);
  ASSERT_EQ(content.outcome, ExportOutcome::kLoaded);
  EXPECT_EQ(table.line_count, 3);
  ASSERT_TRUE(table.record(5).text.has_value());
  EXPECT_EQ(table.record(5).text->size(), body.size() + 6);
  EXPECT_TRUE(table.record(5).text->starts_with(body));
  EXPECT_TRUE(table.record(5).text->ends_with("\xB0\xA1 end"));
  // The line after the long one is still recognised as a line of its own.
  EXPECT_EQ(table.record(7).name.view(), "x");
}

// Every bundled export is code page 949 but the three made from the example
// board: iconv -f CP949 -t UTF-8 of it, the same with a byte-order mark, and
// one whose encoded values are UTF-8.
TEST(ReadExport, OnlyTheUtf8FixturesReadAsUtf8) {
  struct Case {
    std::filesystem::path path;
    bool raw;
    bool decoded;
    bool mark;
  };
  const std::filesystem::path fixtures(TOLMERE_FIXTURES);
  std::vector<Case> cases = {{testing::examples_dir() / "board.asc", false, false, false},
                             {fixtures / "board-utf8.asc", true, false, false},
                             {fixtures / "board-utf8-bom.asc", true, false, true},
                             {fixtures / "utf8-values.asc", false, true, false}};
  // Every other .asc file in the folder becomes a case that expects no sign of UTF-8. Names with
  // "utf8" are passed over because they are listed above with their own expectations, so a new
  // UTF-8 fixture needs that in its name and an entry in the list.
  for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".asc" && name.find("utf8") == std::string::npos) {
      cases.push_back({entry.path(), false, false, false});
    }
  }
  // Four cases are fixed, so at least six must have come from the folder. This keeps the test from
  // passing on a folder that holds hardly any exports.
  ASSERT_GE(cases.size(), 10u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ArticleTable table;
    const ExportContent content = read_export(host_file_system(), c.path, table);
    EXPECT_EQ(content.stats.raw_utf8, c.raw);
    EXPECT_EQ(content.stats.decoded_utf8, c.decoded);
    EXPECT_EQ(content.stats.begins_with_bom, c.mark);
  }
}

}  // namespace
}  // namespace tolmere
