// Whole conversions by the built binary, checked byte for byte: the console,
// the exit status and every file left in the board directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/console_texts.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::closing;
using testing::fixture_text;
using testing::kBanner;
using testing::list_dir;
using testing::read_file;
using testing::run_binary;
using testing::summary;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

std::string deleted(int number) { return fixture_text(Text::kDeleted, kCp949, number); }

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

TEST_F(Conversion, TwoThreadsWithRepliesAndAnAbsentNumberGiveTheirExactBoard) {
  use_fixture("threads.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(25, 6) + deleted(4) +
                                                closing(testing::board_text(dir.path()), 5, 1)));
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

// One thread, in Korean: a notice, two replies to it and replies to the
// first reply, nested two deep. The body of the notice is wrapped over six
// physical lines, cut in the middle of its %-escapes; the last reply ends in
// a '!' that is part of its text, escaped, and so stays.
TEST_F(Conversion, OneThreadOfNestedRepliesInKoreanGivesItsExactBoard) {
  use_fixture("one-thread.asc");
  const std::string original = file("export.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(34, 5) +
                                                closing(testing::board_text(dir.path()), 5, 0)));
  // The rewrite joins each wrapped field: every "!", line end and blank
  // between two of its lines goes, and so does the last line end.
  std::string joined = original;
  for (std::size_t at; (at = joined.find("!\r\n ")) != std::string::npos;) joined.erase(at, 4);
  joined.resize(joined.size() - 2);
  EXPECT_EQ(file("export.asc"), joined);
  // Replies follow their article at once, the newest first.
  EXPECT_EQ(file("index.cgi"),
            "<!--EOF-->\n200405120000|\n200405120001|\n200405120002|\n200405120003|\n200405120004|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n42\n3\n7\n5\n2\n");
  EXPECT_EQ(list_dir(dir / "data"),
            (std::vector<std::string>{"200405120000.cgi", "200405120001.cgi", "200405120002.cgi",
                                      "200405120003.cgi", "200405120004.cgi"}));
  EXPECT_EQ(file("data/200405120000.cgi"),
            "|200405120000|2004/05/12,09:30:00|192.168.0.10||\xb1\xe8\xb9\xce\xbc\xf6"
            "|minsu@example.org|<br>|\xb0\xd4\xbd\xc3\xc6\xc7 \xc0\xcc\xc0\xfc"
            " \xbe\xc8\xb3\xbb|\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4,"
            " \xbf\xee\xbf\xb5\xc0\xda\xc0\xd4\xb4\xcf\xb4\xd9.<br>"
            "\xc0\xcc\xb9\xf8 \xc1\xd6\xb8\xbb\xbf\xa1 \xb0\xd4\xbd\xc3\xc6\xc7\xc0\xbb \xbb\xf5"
            " \xbc\xad\xb9\xf6\xb7\xce \xbf\xc5\xb1\xe9\xb4\xcf\xb4\xd9.<br>"
            "\xc5\xe4\xbf\xe4\xc0\xcf \xb9\xe3 \xbf\xad \xbd\xc3\xba\xce\xc5\xcd \xb5\xce"
            " \xbd\xc3\xb0\xa3 \xb5\xbf\xbe\xc8\xc0\xba \xb1\xdb\xc0\xbb \xbe\xb5 \xbc\xf6"
            " \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.<br>"
            "\xbe\xe7\xc7\xd8 \xba\xce\xc5\xb9\xb5\xe5\xb8\xb3\xb4\xcf\xb4\xd9.|||||\n");
  EXPECT_EQ(file("data/200405120001.cgi"),
            "|200405120001|2004/05/12,11:30:00|||\xb9\xda\xc1\xf6\xc8\xc6||<br>"
            "|Re: \xb0\xd4\xbd\xc3\xc6\xc7 \xc0\xcc\xc0\xfc \xbe\xc8\xb3\xbb|\xbc\xf6\xb0\xed"
            " \xb8\xb9\xc0\xb8\xbd\xca\xb4\xcf\xb4\xd9.|||||\n");
  EXPECT_EQ(file("data/200405120002.cgi"),
            "|200405120002|2004/05/12,10:15:00|||\xc0\xcc\xbf\xb5\xc8\xf1||<br>"
            "|Re: \xb0\xd4\xbd\xc3\xc6\xc7 \xc0\xcc\xc0\xfc \xbe\xc8\xb3\xbb|\xbf\xb9\xc0\xfc"
            " \xb1\xdb\xb5\xb5 \xb1\xd7\xb4\xeb\xb7\xce"
            " \xbf\xc5\xb0\xdc\xc1\xf6\xb3\xaa\xbf\xe4?|||||\n");
  EXPECT_EQ(file("data/200405120003.cgi"),
            "|200405120003|2004/05/12,10:30:00|||\xb1\xe8\xb9\xce\xbc\xf6||<br>"
            "|Re: Re: \xb0\xd4\xbd\xc3\xc6\xc7 \xc0\xcc\xc0\xfc \xbe\xc8\xb3\xbb|\xb3\xd7,"
            " \xb8\xf0\xb5\xe7 \xb1\xdb\xb0\xfa \xb4\xe4\xb1\xdb\xc0\xcc \xb1\xd7\xb4\xeb\xb7\xce"
            " \xbf\xc5\xb0\xdc\xc1\xfd\xb4\xcf\xb4\xd9.<br>"
            "\xc3\xb7\xba\xce \xc6\xc4\xc0\xcf\xb5\xb5 \xc7\xd4\xb2\xb2"
            " \xbf\xc5\xb0\xdc\xc1\xfd\xb4\xcf\xb4\xd9.|||||\n");
  EXPECT_EQ(file("data/200405120004.cgi"),
            "|200405120004|2004/05/12,12:00:00|||\xc0\xcc\xbf\xb5\xc8\xf1||<br>"
            "|Re: Re: Re: \xb0\xd4\xbd\xc3\xc6\xc7 \xc0\xcc\xc0\xfc"
            " \xbe\xc8\xb3\xbb|\xb0\xa8\xbb\xe7\xc7\xd5\xb4\xcf\xb4\xd9!|||||\n");
}

TEST_F(Conversion, EveryEscapingRuleShowsInTheArticleFiles) {
  use_fixture("escaping.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(12, 2) +
                                                closing(testing::board_text(dir.path()), 2, 0)));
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
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + summary(2, 0) +
                                                closing(testing::board_text(dir.path()), 0, 0)));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n");
  EXPECT_TRUE(list_dir(dir / "data").empty());
}

#ifndef _WIN32
// Under the usual umask the new board is readable by other users, such as
// the web server's: data can be entered and every file read.
TEST_F(Conversion, NewBoardIsReadableByOtherUsersUnderTheUsualUmask) {
  use_fixture("threads.asc");
  const mode_t umask_before = umask(022);
  const testing::BinaryRun run = convert();
  umask(umask_before);
  ASSERT_EQ(run.status, 0);
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
  EXPECT_EQ(mode(dir / "data"), fs::perms(0755));
  EXPECT_EQ(mode(dir / "index.cgi"), fs::perms(0644));
  EXPECT_EQ(mode(dir / "count.cgi"), fs::perms(0644));
  ASSERT_FALSE(list_dir(dir / "data").empty());
  for (const std::string& name : list_dir(dir / "data")) {
    EXPECT_EQ(mode(dir / "data" / name), fs::perms(0644)) << name;
  }
}

// Under a strict umask the article files take the read and write bits of
// the board's index.cgi, as the new index.cgi keeps its bits, and a `data`
// the run makes those bits and search wherever read is given; with no
// board yet, the umask's.
struct StrictUmaskCase {
  std::string name;
  std::optional<fs::perms> index;  // the board's index.cgi, if any
  fs::perms files;                 // the article files
  fs::perms data;                  // `data`, made by the run
  // Printed by its name: gtest would otherwise print the object's bytes,
  // padding included, which memcheck takes for a read of uninitialised
  // memory in every child process forked after it.
  friend void PrintTo(const StrictUmaskCase& c, std::ostream* out) { *out << c.name; }
};

class StrictUmask : public ::testing::TestWithParam<StrictUmaskCase> {};

TEST_P(StrictUmask, ArticleFilesAndDataTakeTheBitsOfTheBoardsIndex) {
  const StrictUmaskCase& c = GetParam();
  TempDir dir;
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "threads.asc", dir / "export.asc");
  if (c.index) {
    testing::write_file(dir / "index.cgi", testing::kEarlierIndex);
    fs::permissions(dir / "index.cgi", *c.index);
  }
  const mode_t umask_before = umask(077);
  const testing::BinaryRun run = run_binary(dir.path(), {"export.asc"});
  umask(umask_before);
  ASSERT_EQ(run.status, 0) << run.out;
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
  EXPECT_EQ(mode(dir / "data"), c.data);
  // The new index.cgi keeps the old one's bits, and without one has the umask's.
  EXPECT_EQ(mode(dir / "index.cgi"), c.index.value_or(c.files));
  ASSERT_FALSE(list_dir(dir / "data").empty());
  for (const std::string& name : list_dir(dir / "data")) {
    EXPECT_EQ(mode(dir / "data" / name), c.files) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, StrictUmask,
    ::testing::Values(StrictUmaskCase{"IndexReadableByAll", fs::perms(0644), fs::perms(0644), fs::perms(0755)},
                      StrictUmaskCase{"IndexWritableByAll", fs::perms(0666), fs::perms(0666), fs::perms(0777)},
                      // Only the read and write bits are taken.
                      StrictUmaskCase{"IndexWithSearchBits", fs::perms(0750), fs::perms(0640), fs::perms(0750)},
                      StrictUmaskCase{"NoBoardYet", std::nullopt, fs::perms(0600), fs::perms(0700)}),
    [](const ::testing::TestParamInfo<StrictUmaskCase>& param) { return param.param.name; });
#endif

TEST_F(Conversion, EmptyExportIsRefusedAndTheBoardKept) {
  testing::write_file(dir / "export.asc", "");
  testing::write_file(dir / "index.cgi", "<!--EOF-->\n200303010000|\n");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            testing::as_console_output(kBanner + fixture_text(Text::kNotAnExport, kCp949, "export.asc")));
  EXPECT_EQ(file("export.asc"), "");
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_FALSE(fs::exists(dir / "count.cgi"));
}

// The same export again is refused, changing nothing; another export
// rewrites the index and adds its article files beside the first run's,
// under the next free numbers of their dates.
TEST_F(Conversion, SecondRunOfAnotherExportRewritesTheIndexAndAddsArticleFiles) {
  use_fixture("threads.asc");
  ASSERT_EQ(convert().status, 0);
  const std::vector<std::string> first_board = testing::board_tree_of(dir.path());

  testing::BinaryRun again = convert();
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, testing::as_console_output(
                           kBanner + testing::fixture_text(Text::kAlreadyConverted, kCp949, "export.asc")));
  EXPECT_EQ(testing::board_tree_of(dir.path()), first_board);

  testing::write_file(dir / "another.asc",
                      testing::export_bytes({"conf.LastNum=2", "1.Date=20030301080000", "1.Subject=one",
                                             "2.Date=20030302080000", "2.Subject=two"}));
  testing::BinaryRun another = run_binary(dir.path(), {"another.asc"});
  EXPECT_EQ(another.status, 0);
  // The first run's five articles are no longer listed.
  EXPECT_EQ(another.out, testing::as_console_output(kBanner + summary(5, 2) +
                                                    closing(testing::board_text(dir.path()), 2, 0, 0, 5)));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303020002|\n200303010003|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n0\n0\n");
  EXPECT_EQ(list_dir(dir / "data").size(), 7u);
  EXPECT_EQ(file("data/200303010003.cgi"), "|200303010003|2003/03/01,08:00:00|||||<br>|one||||||\n");
  EXPECT_EQ(file("data/200303020002.cgi"), "|200303020002|2003/03/02,08:00:00|||||<br>|two||||||\n");
}

// A `data` that is no directory is refused before anything changes, with or
// without articles to write: the export stays as it was and nothing is made.
TEST_F(Conversion, DataThatIsNoDirectoryIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& data);
  };
  const Case cases[] = {
      {"a regular file", [](const fs::path& data) { testing::write_file(data, "not a directory"); }},
#ifndef _WIN32
      {"a dangling link", [](const fs::path& data) { fs::create_symlink("nowhere", data); }},
      {"a link to a file",
       [](const fs::path& data) {
         testing::write_file(data.parent_path() / "file", "");
         fs::create_symlink("file", data);
       }},
#endif
  };
  for (const Case& c : cases) {
    for (const char* fixture : {"threads.asc", "empty.asc"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + fixture);
      TempDir board;
      fs::copy_file(fs::path(TOLMERE_FIXTURES) / fixture, board / "export.asc");
      if (std::string(fixture) == "empty.asc")
        testing::write_file(board / "export.asc", "conf.LastNum=0\r\n");
      c.make(board / "data");
      const std::vector<std::string> before = testing::board_tree_of(board.path());
      testing::BinaryRun run = run_binary(board.path(), {"export.asc"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out,
                testing::as_console_output(kBanner + fixture_text(testing::on_this_host(Text::kDataRefused),
                                                                  kCp949, (board.path() / "data").string())));
      EXPECT_EQ(testing::board_tree_of(board.path()), before);
    }
  }
}

#ifndef _WIN32
// A link named `data` is followed only when the user who converts, or root,
// made it: a link another user planted is refused, so a run as root never
// writes where that user points it.
TEST_F(Conversion, DataLinkOfAnotherUserIsRefusedAndRootsOwnIsFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  use_fixture("threads.asc");
  TempDir elsewhere;
  fs::create_symlink(elsewhere.path(), dir / "data");
  ASSERT_EQ(lchown((dir / "data").c_str(), 65534, 65534), 0);
  testing::BinaryRun refused = convert();
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, kBanner + fixture_text(Text::kDataRefused, kCp949, (dir.path() / "data").string()));
  EXPECT_EQ(list_dir(elsewhere.path()), std::vector<std::string>{});

  ASSERT_EQ(lchown((dir / "data").c_str(), 0, 0), 0);
  testing::BinaryRun converted = convert();
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(list_dir(elsewhere.path()).size(), 5u);
}
#endif

#ifndef _WIN32
TEST_F(Conversion, CountFileThatIsALinkIsRefusedAndNeverWrittenThrough) {
  use_fixture("threads.asc");
  testing::write_file(dir / "elsewhere", "not the board's\n");
  fs::create_symlink("elsewhere", dir / "count.cgi");
  const std::string exported = file("export.asc");
  testing::BinaryRun run = convert();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + fixture_text(Text::kBoardFileNotRegular, kCp949,
                                                                       (dir.path() / "count.cgi").string())));
  EXPECT_EQ(file("elsewhere"), "not the board's\n");
  EXPECT_EQ(file("export.asc"), exported);
  EXPECT_TRUE(list_dir(dir / "data").empty());
  EXPECT_FALSE(fs::exists(dir / "index.cgi"));
}
#endif

}  // namespace
}  // namespace tolmere
