// Whole conversions by the built binary, checked byte for byte: the console,
// the exit status and every file left in the board directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/console_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::kBanner;
using testing::list_dir;
using testing::read_file;
using testing::run_binary;
using testing::summary;
using testing::closing;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

std::string deleted(int number) { return console_text(Text::kDeleted, kCp949, number); }


// A board directory holding a copy of one of the test exports.
class Conversion : public ::testing::Test {
 protected:
  void use_fixture(const std::string& name) {
    fs::copy_file(fs::path(TOLMERE_FIXTURES) / name, dir / "export.asc");
  }
  testing::BinaryRun convert() { return run_binary(dir.path(), {"export.asc"}); }
  std::string file(const std::string& name) { return read_file(dir / name).value_or("<missing>"); }

  TempDir dir;
};

TEST_F(Conversion, TwoThreadsWithRepliesAndAnAbsentNumber) {
  use_fixture("threads.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(25, 6) + deleted(4) + closing(5, 1)));
  EXPECT_EQ(file("index.cgi"),
            "<!--EOF-->\n200303010000|\n200303010001|\n200303010002|\n200303020000|\n200303020001|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n-7\n3\n10\n0\n0\n");
  EXPECT_EQ(list_dir(dir / "data"),
            (std::vector<std::string>{"200303010000.cgi", "200303010001.cgi", "200303010002.cgi",
                                      "200303020000.cgi", "200303020001.cgi"}));
  EXPECT_EQ(file("data/200303010000.cgi"),
            "|200303010000|2003/03/01,12:00:00|||||<br>|\xb5\xce \xb9\xf8\xc2\xb0|two|||||\n");
  EXPECT_EQ(file("data/200303010001.cgi"),
            "|200303010001|2003/03/01,23:59:59|||||<br>|Re: two|reply to 2|||||\n");
  EXPECT_EQ(file("data/200303010002.cgi"),
            "|200303010002|2003/03/01,09:15:00|||\xb1\xe8\xc3\xb6\xbc\xf6||<br>|\xc3\xb9 \xb1\xdb|"
            "\xba\xbb\xb9\xae \xc7\xcf\xb3\xaa|||||\n");
  EXPECT_EQ(file("data/200303020000.cgi"),
            "|200303020000|2003/03/02,00:00:00|||||<br>|Re: first|reply to 1|||||\n");
  EXPECT_EQ(file("data/200303020001.cgi"),
            "|200303020001|2003/03/02,00:00:01|||||<br>|Re: Re: first|reply to 3|||||\n");
}

TEST_F(Conversion, EveryEscapingRule) {
  use_fixture("escaping.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(12, 2) + closing(2, 0)));
  EXPECT_EQ(file("data/200303010000.cgi"),
            "|200303010000|2003/03/01,|1&#124;2|d&#124;o|n&#124;m|e&#124;m|<br>|s&#124;j|&#124;|||||\n");
  EXPECT_EQ(file("data/200303010001.cgi"),
            "|200303010001|2003/03/01,|||||<br>|<b>bold</b>|a<br>b<br>cd&#124;e&#124;f<g>&\"|"
            "x&#124;y.zip||||\n");
}

TEST_F(Conversion, EmptyBoardWritesOnlyMarkerLines) {
  use_fixture("empty.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(2, 0) + closing(0, 0)));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n");
  EXPECT_TRUE(list_dir(dir / "data").empty());
}

TEST_F(Conversion, EmptyExportIsRefusedAndTheBoardKept) {
  testing::write_file(dir / "export.asc", "");
  testing::write_file(dir / "index.cgi", "<!--EOF-->\n200303010000|\n");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + console_text(Text::kNotAnExport, kCp949, "export.asc")));
  EXPECT_EQ(file("export.asc"), "");
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_FALSE(fs::exists(dir / "count.cgi"));
}

TEST_F(Conversion, SecondRunRewritesTheIndexAndAddsArticleFiles) {
  use_fixture("threads.asc");
  ASSERT_EQ(convert().status, 0);
  const std::string first_article = file("data/200303010000.cgi");
  testing::BinaryRun again = convert();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, testing::as_console_output(kBanner + summary(25, 6) + deleted(4) + closing(5, 1)));
  EXPECT_EQ(file("index.cgi"),
            "<!--EOF-->\n200303010003|\n200303010004|\n200303010005|\n200303020002|\n200303020003|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n-7\n3\n10\n0\n0\n");
  EXPECT_EQ(list_dir(dir / "data").size(), 10u);
  EXPECT_EQ(file("data/200303010000.cgi"), first_article);
  EXPECT_EQ(file("data/200303010003.cgi"),
            "|200303010003|2003/03/01,12:00:00|||||<br>|\xb5\xce \xb9\xf8\xc2\xb0|two|||||\n");
}

TEST_F(Conversion, FileInPlaceOfDataFailsEveryArticleAndWritesNoBoard) {
  use_fixture("threads.asc");
  testing::write_file(dir / "data", "not a directory");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 255);
  const std::string not_created = console_text(
      Text::kNotCreated, kCp949, (dir.path() / "data" / "200303010000.cgi").string());
  const std::string not_created_2 = console_text(
      Text::kNotCreated, kCp949, (dir.path() / "data" / "200303020000.cgi").string());
  // Nothing could take a name, so the articles of one date share one.
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(25, 6) + deleted(4) + not_created + not_created + not_created +
                         not_created_2 + not_created_2 + console_text(Text::kBoardKept, kCp949)));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"data", "export.asc"}));
  EXPECT_EQ(file("data"), "not a directory");
}

#ifndef _WIN32
TEST_F(Conversion, CountFileThatIsALinkIsRefusedAndNeverWrittenThrough) {
  use_fixture("threads.asc");
  testing::write_file(dir / "elsewhere", "not the board's\n");
  fs::create_symlink("elsewhere", dir / "count.cgi");
  const std::string exported = file("export.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + console_text(Text::kBoardFileNotRegular, kCp949, (dir.path() / "count.cgi").string())));
  EXPECT_EQ(file("elsewhere"), "not the board's\n");
  EXPECT_EQ(file("export.asc"), exported);
  EXPECT_TRUE(list_dir(dir / "data").empty());
  EXPECT_FALSE(fs::exists(dir / "index.cgi"));
}
#endif

}  // namespace
}  // namespace tolmere
