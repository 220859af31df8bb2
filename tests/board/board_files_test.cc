#include "board/board_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/loader.h"
#include "support/faulty_file_system.h"
#include "support/memory_file.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

struct EscapeCase {
  std::string value;
  std::string written;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }

class EmitEscaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EmitEscaped, WritesTheValueWithItsEscapes) {
  std::string sink;
  MemoryOutputFile out(sink);
  EXPECT_TRUE(emit_escaped(out, GetParam().value));
  EXPECT_EQ(sink, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EmitEscaped,
    ::testing::Values(EscapeCase{"a\r\nb", "a<br>b"}, EscapeCase{"a\nb", "a<br>b"},
                      EscapeCase{"a\rb", "ab"}, EscapeCase{"a|b", "a&#124;b"},
                      EscapeCase{"a&#124;b", "a&#124;b"}, EscapeCase{"<b>&\"x\"</b>", "<b>&\"x\"</b>"},
                      EscapeCase{"\xb0\x7c\xc7\xd1", "\xb0&#124;\xc7\xd1"},  // no regard to double bytes
                      EscapeCase{"\n\n|\r", "<br><br>&#124;"}, EscapeCase{"", ""}));

// A fresh board directory and what the writer reported in it.
class WriterTest : public ::testing::Test, public BoardReport {
 protected:
  WriterTest() : files(dir.path()) { fs::create_directory(dir / "data"); }

  void load(std::vector<std::string> lines) {
    for (std::string& line : lines) load_line(table, line);
  }
  std::int32_t write() {
    board = std::make_unique<BoardState>(dir.path());
    return write_board_files(files, table, *board, *this);
  }
  std::string file(const std::string& name) { return read_file(dir / name).value_or("<missing>"); }

  void article_deleted(std::int32_t number) override { reports.push_back("deleted " + std::to_string(number)); }
  void numbers_above_limit(std::int32_t last) override { reports.push_back("above " + std::to_string(last)); }
  void file_not_created(const fs::path& path) override {
    reports.push_back("not created " + fs::relative(path, dir.path()).generic_string());
  }
  void file_not_written(const fs::path& path) override {
    reports.push_back("not written " + fs::relative(path, dir.path()).generic_string());
  }

  TempDir dir;
  FaultyFileSystem files;
  ArticleTable table;
  std::unique_ptr<BoardState> board;
  std::vector<std::string> reports;
};

TEST_F(WriterTest, ArticleLineHasFourteenBarsAndEveryFieldInPlace) {
  load({"conf.LastNum=1", "1.Date=20030301091500", "1.IP=1.2.3.4", "1.Domain=d.org", "1.Name=Kim",
        "1.Email=k@d.org", "1.Subject=S", "1.Text=a%0D%0Ab", "1.Filename=f.zip", "1.Filesize=99",
        "1.Access=7"});
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(file("data/200303010000.cgi"),
            "|200303010000|2003/03/01,09:15:00|1.2.3.4|d.org|Kim|k@d.org|<br>|S|a<br>b|f.zip||||\n");
  const std::string line = file("data/200303010000.cgi");
  EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 14);
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n7\n");
  EXPECT_TRUE(reports.empty());
}

TEST_F(WriterTest, ArticleWithoutTextLineGetsAnEmptyBody) {
  load({"conf.LastNum=1", "1.Date=20030301", "1.Access=-3"});
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(file("data/200303010000.cgi"), "|200303010000|2003/03/01,|||||<br>|||||||\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n-3\n");
}

TEST_F(WriterTest, AbsentAndUndatedArticlesAreReportedInDisplayOrder) {
  load({"conf.LastNum=4", "1.Date=20030301", "2.Subject=no date", "4.Date=200303"});
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"deleted 4", "deleted 3", "deleted 2"}));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n0\n");
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"200303010000.cgi"}));
}

TEST_F(WriterTest, ArticleZeroAndArticlesAboveLastNumberAreNeverWritten) {
  load({"conf.LastNum=1", "0.Date=20030301", "1.Date=20030302", "2.Date=20030303"});
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"200303020000.cgi"}));
}

TEST_F(WriterTest, EmptyBoardHasOnlyMarkerLines) {
  for (std::string last : {"conf.LastNum=0", "conf.LastNum=-5"}) {
    load({last});
    EXPECT_EQ(write(), 0);
    EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n");
    EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n");
    EXPECT_TRUE(testing::list_dir(dir / "data").empty());
  }
}

TEST_F(WriterTest, NumbersAboveTheTableAreWarnedOnceBeforeTheFirstArticle) {
  load({"conf.LastNum=12000", "9999.Date=20030301", "9998.Date=20030301"});
  EXPECT_EQ(write(), 0);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0], "above 12000");
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "above 12000"), 1);
  EXPECT_EQ(reports.size(), 1u + 9997u);  // every other number up to 9,999 is absent
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n200303010001|\n");
}

TEST_F(WriterTest, IndexThatCannotBeCreatedIsReportedAndTheRestGoesOn) {
  files.fail_when([](Op op, const fs::path& p) { return op == Op::kCreate && p.filename() == "index.cgi"; });
  load(testing::kOneArticleLines);
  EXPECT_EQ(write(), -1);
  EXPECT_EQ(reports, (std::vector<std::string>{"not created index.cgi"}));
  EXPECT_FALSE(fs::exists(dir / "index.cgi"));
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n0\n");
  EXPECT_TRUE(fs::exists(dir / "data/200303010000.cgi"));
}

TEST_F(WriterTest, CountThatCannotBeWrittenIsReportedWhenClosed) {
  files.fail_when([](Op op, const fs::path& p) { return op == Op::kWrite && p.filename() == "count.cgi"; });
  load({"conf.LastNum=2", "1.Date=20030301", "2.Date=20030301"});
  EXPECT_EQ(write(), -1);
  EXPECT_EQ(reports, (std::vector<std::string>{"not written count.cgi"}));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n200303010001|\n");
}

TEST_F(WriterTest, ArticleFileThatCannotBeCreatedKeepsIndexAndCountInStep) {
  files.fail_when([](Op op, const fs::path&) { return op == Op::kCreateExclusive; });
  load({"conf.LastNum=2", "1.Date=20030301", "2.Date=20030301", "1.Access=4", "2.Access=5"});
  EXPECT_EQ(write(), -1);
  EXPECT_EQ(reports, (std::vector<std::string>{"not created data/200303010000.cgi",
                                               "not created data/200303010000.cgi"}));
  // The name stays free, so both articles were given it.
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n200303010000|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n5\n4\n");
}

TEST_F(WriterTest, ArticleFileThatCannotBeWrittenIsReported) {
  files.fail_when([](Op op, const fs::path& p) { return op == Op::kClose && p.filename() == "200303010000.cgi"; });
  load(testing::kOneArticleLines);
  EXPECT_EQ(write(), -1);
  EXPECT_EQ(reports, (std::vector<std::string>{"not written data/200303010000.cgi"}));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
}

// The probe finds a name free, but by the time the file is created something
// else has taken it: the article moves on to the next free number.
class LateTaker final : public RootedFileSystem {
 public:
  explicit LateTaker(fs::path dir) : RootedFileSystem(dir) {}
  CreatedFile create_exclusive(const fs::path& path) override {
    if (!taken_ && path.filename() == "200303010000.cgi") {
      taken_ = true;
      testing::write_file(path, "someone else's");
    }
    return RootedFileSystem::create_exclusive(path);
  }

 private:
  bool taken_ = false;
};

TEST(Writer, NameTakenAtCreateMovesOnToTheNextNumber) {
  TempDir dir;
  fs::create_directory(dir / "data");
  LateTaker files(dir.path());
  ArticleTable table;
  for (std::string line : testing::kOneArticleLines) load_line(table, line);
  BoardState board(dir.path());
  struct Quiet final : BoardReport {
    void article_deleted(std::int32_t) override { ++calls; }
    void numbers_above_limit(std::int32_t) override { ++calls; }
    void file_not_created(const fs::path&) override { ++calls; }
    void file_not_written(const fs::path&) override { ++calls; }
    int calls = 0;
  } report;
  EXPECT_EQ(write_board_files(files, table, board, report), 0);
  EXPECT_EQ(report.calls, 0);
  EXPECT_EQ(read_file(dir / "data/200303010000.cgi"), "someone else's");
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n200303010001|\n");
}

}  // namespace
}  // namespace tolmere
