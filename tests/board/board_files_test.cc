#include "board/board_files.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/replace_file.h"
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
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }

class EmitEscaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EmitEscaped, WritesTheValueWithItsEscapes) {
  std::string sink;
  testing::MemoryOutputFile out(sink);
  EXPECT_TRUE(emit_escaped(out, GetParam().value));
  EXPECT_EQ(sink, GetParam().escaped);
  EXPECT_EQ(escaped_size(GetParam().value), GetParam().escaped.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EmitEscaped,
    ::testing::Values(EscapeCase{"a\r\nb", "a<br>b"}, EscapeCase{"a\nb", "a<br>b"}, EscapeCase{"a\rb", "ab"},
                      EscapeCase{"a|b", "a&#124;b"}, EscapeCase{"a&#124;b", "a&#124;b"},
                      EscapeCase{"<b>&\"x\"</b>", "<b>&\"x\"</b>"},
                      EscapeCase{"\xb0\x7c\xc7\xd1", "\xb0&#124;\xc7\xd1"},  // no regard to double bytes
                      EscapeCase{"\n\n|\r", "<br><br>&#124;"}, EscapeCase{"", ""}));

// A fresh board directory and what the writer reported in it.
class WriterTest : public ::testing::Test, public RunReport {
 protected:
  WriterTest() : files(dir.path()) {
    fs::create_directory(dir / "data");
    files.before_create = [this](const fs::path& path) {
      if (is_replacement_name(path.filename().string())) temporaries.push_back(path);
    };
  }

  // The bodies refer to their lines, which stay as long as the test.
  void load(std::vector<std::string> lines) {
    for (std::string& line : lines) load_line(table, loaded.emplace_back(std::move(line)));
  }
  // Writes the board as a run does: the directories opened first, and the
  // old index.cgi and count.cgi as the preflight finds them.
  BoardOutcome write() {
    std::unique_ptr<Directory> board = host_file_system().open_directory(dir.path()).handle;
    std::unique_ptr<Directory> data = host_file_system().open_directory(dir / "data").handle;
    if (!board || !data) return BoardOutcome::kNotRestored;
    OldBoard old;
    for (auto [name, found] : {std::pair{kIndexName, &old.index}, std::pair{kCountName, &old.count}}) {
      const EntryInfo info = host_file_system().entry_info(*board, name);
      if (info.kind == EntryKind::kRegular) *found = info.identity;
    }
    changes = BoardChanges();  // each write is a run of its own
    result = write_board_files(files, table, *board, *data, old, *this, changes);
    return result.outcome;
  }
  // The names in the board directory but the run's own lock file and hidden
  // directory, which must hold nothing once the run is over.
  std::vector<std::string> board_names() {
    std::vector<std::string> names;
    for (const std::string& name : testing::list_dir(dir.path())) {
      if (name == ".tolmere") {
        EXPECT_EQ(testing::list_dir(dir / name), std::vector<std::string>{});
      } else if (name != ".tolmere.lock") {
        names.push_back(name);
      }
    }
    return names;
  }
  std::string file(const std::string& name) { return read_file(dir / name).value_or("<missing>"); }

  void article_deleted(std::int32_t number) override {
    reports.push_back("deleted " + std::to_string(number));
  }
  void date_used_up(std::int32_t number, std::string_view date) override {
    reports.push_back("used up " + std::to_string(number) + " " + std::string(date));
  }
  void numbers_above_limit(std::int32_t last) override { reports.push_back("above " + std::to_string(last)); }
  void file_failed(FileFailure failure, const fs::path& path, const HostStatus&) override {
    static constexpr const char* kWords[] = {"not created", "not written", "not replaced", "not removed",
                                             "not synced"};
    reports.push_back(std::string(kWords[static_cast<int>(failure)]) + " " +
                      path.lexically_relative(dir.path()).generic_string());
  }

  TempDir dir;
  FaultyFileSystem files;
  ArticleTable table;
  std::deque<std::string> loaded;  // the lines loaded, which the bodies refer to
  BoardResult result;
  BoardChanges changes;
  std::vector<std::string> reports;
  std::vector<fs::path> temporaries;  // the new index.cgi, then the new count.cgi
};

TEST_F(WriterTest, ArticleLineHasFourteenBarsAndEveryFieldInPlace) {
  load({"conf.LastNum=1", "1.Date=20030301091500", "1.IP=1.2.3.4", "1.Domain=d.org", "1.Name=Kim",
        "1.Email=k@d.org", "1.Subject=S", "1.Text=a%0D%0Ab", "1.Filename=f.zip", "1.Filesize=99",
        "1.Access=7"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(file("data/200303010000.cgi"),
            "|200303010000|2003/03/01,09:15:00|1.2.3.4|d.org|Kim|k@d.org|<br>|S|a<br>b|f.zip||||\n");
  const std::string line = file("data/200303010000.cgi");
  EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 14);
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n7\n");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"count.cgi", "data", "index.cgi"}));
}

// What the room check counts for each article is what the writer writes.
TEST_F(WriterTest, LinesHaveTheSizesTheRoomCheckCounts) {
  load({"conf.LastNum=2", "1.Date=20030301091500", "1.Name=a%7Cb", "1.Text=a%0D%0Ab%0Ac%7C%0D",
        "1.Access=-12345", "2.Date=20030301", "2.Subject=%7C%7C", "2.Filename=f.zip"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  for (std::int32_t n : {1, 2}) {
    const ArticleRecord& record = table.record(n);
    EXPECT_EQ(file("data/" + std::string(record.file_stem.view()) + ".cgi").size(), article_line_size(record));
  }
  EXPECT_EQ(file("index.cgi").size(), kMarkerLine.size() + 2 * index_line_size());
  EXPECT_EQ(file("count.cgi").size(), kMarkerLine.size() + count_line_size(-12345) + count_line_size(0));
}

TEST_F(WriterTest, ArticleWithoutTextLineGetsAnEmptyBody) {
  load({"conf.LastNum=1", "1.Date=20030301", "1.Access=-3"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(file("data/200303010000.cgi"), "|200303010000|2003/03/01,|||||<br>|||||||\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n-3\n");
}

TEST_F(WriterTest, AbsentAndUndatedArticlesAreReportedInDisplayOrder) {
  load({"conf.LastNum=4", "1.Date=20030301", "2.Subject=no date", "4.Date=200303"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(reports, (std::vector<std::string>{"deleted 4", "deleted 3", "deleted 2"}));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n0\n");
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"200303010000.cgi"}));
  EXPECT_EQ(result.summary.written, 1);
  EXPECT_EQ(result.summary.absent, 1);   // 3
  // 2 without a date, 4 with a short one: by number, lowest first, though visited as 4, then 2.
  EXPECT_EQ(result.summary.undated, (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(result.summary.not_converted(), 3);
}

// A date written with separators of its own is converted as the format
// reads it, by position, and counted as a date that is not 14 digits.
TEST_F(WriterTest, DateThatIsNotFourteenDigitsIsConvertedByPositionAndCounted) {
  load({"conf.LastNum=3", "1.Date=2005-01-04 10:00:00", "2.Date=20050104100000", "3.Date=20050104"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(file("data/200500100000.cgi"), "|200500100000|2005/-0/1-,04: 1:0:|||||<br>|||||||\n");
  // Article 3 comes first in display order and takes the first name.
  EXPECT_EQ(file("data/200501040000.cgi"), "|200501040000|2005/01/04,|||||<br>|||||||\n");
  EXPECT_EQ(file("data/200501040001.cgi"), "|200501040001|2005/01/04,10:00:00|||||<br>|||||||\n");
  EXPECT_EQ(result.summary.irregular_dates.count, 2);
  EXPECT_EQ(result.summary.irregular_dates.first, (std::vector<std::int32_t>{1, 3}));
}

TEST_F(WriterTest, SummaryCountsThreadsRepliesOrphansAndCutFields) {
  load({"conf.LastNum=6", "1.Date=20030301", "2.Date=20030301", "2.Thread=1", "3.Date=20030301", "3.Thread=2",
        "4.Thread=0", "5.Date=20030301", "5.Thread=4", "6.Date=20030301", "6.Thread=9",
        "6.Name=" + std::string(60, 'n'), "2.Name=" + std::string(50, 'n'), "3.Name=short"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  const BoardSummary& summary = result.summary;
  EXPECT_EQ(summary.written, 5);
  EXPECT_EQ(summary.threads, 1);
  EXPECT_EQ(summary.replies, 4);
  EXPECT_EQ(summary.orphan_replies, 2);  // 5 replies to 4, which has no date; 6 to 9, beyond the board
  EXPECT_EQ(summary.undated, (std::vector<std::int32_t>{4}));
  EXPECT_EQ(summary.absent, 0);
  const NumberSample& names = summary.cut[static_cast<std::size_t>(CutField::kName)];
  EXPECT_EQ(names.count, 2);
  EXPECT_EQ(names.first, (std::vector<std::int32_t>{2, 6}));  // lowest first, not in display order
}

TEST_F(WriterTest, ArticleZeroAndArticlesAboveLastNumberAreNeverWritten) {
  load({"conf.LastNum=1", "0.Date=20030301", "1.Date=20030302", "2.Date=20030303"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"200303020000.cgi"}));
}

TEST_F(WriterTest, EmptyBoardHasOnlyMarkerLines) {
  for (std::string last : {"conf.LastNum=0", "conf.LastNum=-5"}) {
    load({last});
    EXPECT_EQ(write(), BoardOutcome::kReplaced);
    EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n");
    EXPECT_EQ(file("count.cgi"), "<!--EOF-->\n");
    EXPECT_TRUE(testing::list_dir(dir / "data").empty());
  }
}

TEST_F(WriterTest, NumbersAboveTheTableAreWarnedOnceBeforeTheFirstArticle) {
  load({"conf.LastNum=12000", "9999.Date=20030301", "9998.Date=20030301"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0], "above 12000");
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "above 12000"), 1);
  EXPECT_EQ(reports.size(), 1u + 9997u);  // every other number up to 9,999 is absent
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n200303010001|\n");
  EXPECT_EQ(result.summary.above_limit, 2001);
}

// What a window of the run's own tells before the writing pass, counted
// from the table alone, is what the pass then counts: articles written,
// absent, undated and above the limit.
struct SummaryCase {
  std::string name;
  std::vector<std::string> lines;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class ExpectedSummary : public WriterTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(ExpectedSummary, IsWhatTheWritingPassCounts) {
  load(GetParam().lines);
  const BoardSummary expected = expected_summary(table);
  ASSERT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(expected.written, result.summary.written);
  EXPECT_EQ(expected.absent, result.summary.absent);
  EXPECT_EQ(expected.undated, result.summary.undated);
  EXPECT_EQ(expected.above_limit, result.summary.above_limit);
  EXPECT_EQ(expected.not_converted(), result.summary.not_converted());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ExpectedSummary,
    ::testing::Values(
        SummaryCase{"Empty", {"conf.LastNum=0"}},
        SummaryCase{"NegativeLastNumber", {"conf.LastNum=-5", "1.Date=20030301"}},
        SummaryCase{"AbsentUndatedAndShortDates",
                    {"conf.LastNum=5", "1.Date=20030301", "2.Subject=no date", "4.Date=200303",
                     "5.Date=2005-01-04 10:00:00"}},
        SummaryCase{"ArticleZeroAndAboveTheLastNumber",
                    {"conf.LastNum=1", "0.Date=20030301", "1.Date=20030302", "2.Date=20030303"}},
        SummaryCase{"AboveTheLimit", {"conf.LastNum=10002", "9999.Date=20030301", "3.Date=2003"}}),
    [](const ::testing::TestParamInfo<SummaryCase>& param) { return param.param.name; });

#ifndef _WIN32
TEST_F(WriterTest, NewIndexKeepsThePermissionBitsOfTheOld) {
  testing::write_file(dir / "index.cgi", "<!--EOF-->\nold|\n");
  fs::permissions(dir / "index.cgi", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  load({"conf.LastNum=1", "1.Date=20030301"});
  EXPECT_EQ(write(), BoardOutcome::kReplaced);
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
  EXPECT_EQ(fs::status(dir / "index.cgi").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}
#endif

// A failure anywhere in the writing pass leaves the board as it was: the old
// index.cgi and count.cgi byte for byte, no article file of this run and no
// temporary file, and one line for the file that failed.
struct FailureCase {
  std::string name;
  // Whether the call fails, given the operation, its path and the
  // temporary files made so far (the new index.cgi first).
  std::function<bool(Op, const fs::path&, const std::vector<fs::path>&)> fails;
  std::vector<std::string> reports;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WritingFails : public WriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WritingFails, LeavesTheOldBoardExactly) {
  testing::lay_out_earlier_board(dir.path());
  files.fail_when([this](Op op, const fs::path& path) { return GetParam().fails(op, path, temporaries); });
  load({"conf.LastNum=2", "1.Date=20030301", "2.Date=20030301", "1.Access=4", "2.Access=5"});

  EXPECT_EQ(write(), BoardOutcome::kLeftAsItWas);
  EXPECT_EQ(reports, GetParam().reports);
  EXPECT_EQ(file("index.cgi"), testing::kEarlierIndex);
  EXPECT_EQ(file("count.cgi"), testing::kEarlierCount);
  EXPECT_EQ(file("data/199901010000.cgi"), testing::kEarlierArticle);
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"199901010000.cgi"}));
  EXPECT_EQ(board_names(), (std::vector<std::string>{"count.cgi", "data", "index.cgi"}));
}

bool is_nth_temporary(const fs::path& path, const std::vector<fs::path>& temporaries, std::size_t n) {
  return temporaries.size() > n && path == temporaries[n];
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WritingFails,
    ::testing::Values(
        FailureCase{"NewIndexNotCreated",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kCreateExclusive && is_replacement_name(p.filename().string());
                    },
                    {"not created index.cgi", "not created count.cgi"}},
        FailureCase{"NewCountNotWritten",
                    [](Op op, const fs::path& p, const auto& temps) {
                      return op == Op::kWrite && is_nth_temporary(p, temps, 1);
                    },
                    {"not written count.cgi"}},
        FailureCase{"NewIndexNotFlushed",
                    [](Op op, const fs::path& p, const auto& temps) {
                      return op == Op::kSync && is_nth_temporary(p, temps, 0);
                    },
                    {"not written index.cgi"}},
        FailureCase{"OldModeNotCopied",
                    [](Op op, const fs::path&, const auto&) { return op == Op::kTakeAttributes; },
                    {"not created index.cgi", "not created count.cgi"}},
        FailureCase{"ArticleFileNotCreated",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kCreateExclusive && p.parent_path().filename() == "data";
                    },
                    // The first failure stops the writing: one line.
                    {"not created data/200303010000.cgi"}},
        FailureCase{"ArticleFileNotClosed",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kClose && p.filename() == "200303010000.cgi";
                    },
                    {"not written data/200303010000.cgi"}},
        FailureCase{"ArticleFilesNotOnTheDisk",
                    [](Op op, const fs::path&, const auto&) { return op == Op::kSyncFileSystem; },
                    {"not synced data"}},
        FailureCase{"DataDirectoryNotFlushed",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kSyncDirectory && p.filename() == "data";
                    },
                    {"not synced data"}},
        // Neither a hard link nor a copy of the old count.cgi can be made.
        FailureCase{"OldCountNotKept",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kLink || (op == Op::kOpenRead && p.filename() == "count.cgi");
                    },
                    {"not replaced count.cgi"}},
        FailureCase{"HiddenDirectoryNotMade",
                    [](Op op, const fs::path&, const auto&) { return op == Op::kMakeDirectory; },
                    {"not created .tolmere"}},
        // Without hard links, the old count.cgi is copied: the index.cgi
        // rename fails and the copy is put back.
        FailureCase{"IndexNotRenamedWithoutHardLinks",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kLink || (op == Op::kRename && p.filename() == "index.cgi");
                    },
                    {"not replaced index.cgi"}},
        FailureCase{"CountNotRenamed",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kRename && p.filename() == "count.cgi";
                    },
                    {"not replaced count.cgi"}},
        // count.cgi is in place by then: it is given back its old bytes.
        FailureCase{"IndexNotRenamed",
                    [](Op op, const fs::path& p, const auto&) {
                      return op == Op::kRename && p.filename() == "index.cgi";
                    },
                    {"not replaced index.cgi"}}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(WriterTest, FailureWithNoOldBoardLeavesNoBoardFiles) {
  files.fail_when([](Op op, const fs::path& p) { return op == Op::kRename && p.filename() == "index.cgi"; });
  load({"conf.LastNum=1", "1.Date=20030301"});
  EXPECT_EQ(write(), BoardOutcome::kLeftAsItWas);
  EXPECT_EQ(board_names(), (std::vector<std::string>{"data"}));
  EXPECT_TRUE(testing::list_dir(dir / "data").empty());
}

// The old count.cgi is kept by a hard link made before the renames, never by
// reading its name again: a link planted over count.cgi after the preflight
// is not followed, its target's bytes go nowhere, and the board stays old.
TEST_F(WriterTest, TheOldCountIsNeverReadThroughALinkPlantedOverIt) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on this host";
#else
  const std::string old_index = "<!--EOF-->\n199901010000|\n";
  testing::write_file(dir / "index.cgi", old_index);
  testing::write_file(dir / "count.cgi", "<!--EOF-->\n41\n");
  TempDir outside;
  testing::write_file(outside / "secret", "root's secret\n");
  fs::permissions(outside / "secret", fs::perms::owner_read | fs::perms::owner_write);
  bool planted = false;
  files.fail_when([&](Op op, const fs::path& p) {
    if (op == Op::kLink && !planted) {
      planted = true;
      fs::remove(dir / "count.cgi");
      fs::create_symlink(outside / "secret", dir / "count.cgi");
    }
    return op == Op::kRename && p.filename() == "index.cgi";
  });
  load({"conf.LastNum=1", "1.Date=20030301"});
  EXPECT_EQ(write(), BoardOutcome::kLeftAsItWas);
  EXPECT_TRUE(planted);
  EXPECT_EQ(reports, (std::vector<std::string>{"not replaced count.cgi"}));
  EXPECT_EQ(read_file(outside / "secret"), "root's secret\n");
  EXPECT_EQ(fs::status(outside / "secret").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(dir / "count.cgi"));
  EXPECT_EQ(file("index.cgi"), old_index);
  for (const std::string& name : testing::list_dir(dir / ".tolmere")) {
    EXPECT_NE(read_file(dir / ".tolmere" / name), "root's secret\n");
  }
#endif
}

// When count.cgi cannot be put back after the index.cgi rename failed, the
// outcome says that the board was not left as it was, and the old count.cgi
// stays in the hidden directory.
TEST_F(WriterTest, ACountThatCannotBePutBackIsNotCalledTheOldBoard) {
  testing::write_file(dir / "index.cgi", "<!--EOF-->\n199901010000|\n");
  testing::write_file(dir / "count.cgi", "<!--EOF-->\n41\n");
  int count_renames = 0;
  files.fail_when([&](Op op, const fs::path& p) {
    if (op == Op::kRename && p.filename() == "count.cgi") return ++count_renames > 1;
    return op == Op::kRename && p.filename() == "index.cgi";
  });
  load({"conf.LastNum=1", "1.Date=20030301"});
  EXPECT_EQ(write(), BoardOutcome::kNotRestored);
  EXPECT_EQ(reports, (std::vector<std::string>{"not replaced index.cgi", "not replaced count.cgi"}));
  const std::vector<std::string> kept = testing::list_dir(dir / ".tolmere");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(dir / ".tolmere" / kept[0]), "<!--EOF-->\n41\n");
}

TEST_F(WriterTest, BoardDirectoryNotFlushedAfterTheRenamesKeepsTheNewBoardAndSaysSo) {
  files.fail_when([this](Op op, const fs::path& p) { return op == Op::kSyncDirectory && p == dir.path(); });
  load({"conf.LastNum=1", "1.Date=20030301"});
  EXPECT_EQ(write(), BoardOutcome::kReplacedNotFlushed);
  EXPECT_EQ(reports, (std::vector<std::string>{"not synced ."}));
  EXPECT_EQ(file("index.cgi"), "<!--EOF-->\n200303010000|\n");
}

// The probe finds a name free, but by the time the file is created something
// else has taken it: the article moves on to the next free number.
TEST(Writer, NameTakenAtCreateMovesOnToTheNextNumber) {
  TempDir dir;
  fs::create_directory(dir / "data");
  testing::FaultyFileSystem files(dir.path());
  bool taken = false;
  files.before_create = [&taken](const fs::path& path) {
    if (!taken && path.filename() == "200303010000.cgi") {
      taken = true;
      testing::write_file(path, "someone else's");
    }
  };
  ArticleTable table;
  std::vector<std::string> lines(testing::kOneArticleLines.begin(), testing::kOneArticleLines.end());
  for (std::string& line : lines) load_line(table, line);
  struct Quiet final : RunReport {
    void article_deleted(std::int32_t) override { ++calls; }
    void date_used_up(std::int32_t, std::string_view) override { ++calls; }
    void numbers_above_limit(std::int32_t) override { ++calls; }
    void file_failed(FileFailure, const fs::path&, const HostStatus&) override { ++calls; }
    int calls = 0;
  } report;
  std::unique_ptr<Directory> board = host_file_system().open_directory(dir.path()).handle;
  std::unique_ptr<Directory> data = host_file_system().open_directory(dir / "data").handle;
  ASSERT_TRUE(board && data);
  BoardChanges changes;
  EXPECT_EQ(write_board_files(files, table, *board, *data, OldBoard(), report, changes).outcome,
            BoardOutcome::kReplaced);
  EXPECT_EQ(report.calls, 0);
  EXPECT_EQ(read_file(dir / "data/200303010000.cgi"), "someone else's");
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n200303010001|\n");
}

}  // namespace
}  // namespace tolmere
