// The dry run: --check changes nothing anywhere, prints exactly the lines a
// real run would print, and its report counts what the real run then does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/check_report.h"
#include "run/run.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace tolmere {
namespace {

using testing::fixture_text;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

std::string say(Text text, std::initializer_list<testing::FixtureArg> arguments = {}) {
  return fixture_text(text, kCp949, arguments);
}

std::string lossy_export() {
  return "conf.LastNum=10003\r\n"
         "conf.Title=Lossy\r\n"
         "1.Date=20030301120000\r\n"
         "1.Subject=" +
         std::string(300, 's') +
         "\r\n"
         "1.Name=" +
         std::string(60, 'n') +
         "\r\n"
         "2.Thread=1\r\n"
         "2.Date=20030301\r\n"
         "2.Domain=" +
         std::string(35, 'd') +
         "\r\n"
         "3.Subject=no date\r\n"
         "5.Thread=4\r\n"
         "5.Date=20030302\r\n"
         "6.Colour=red\r\n"
         "10000.Name=x\r\n"
         "abc.Name=y\r\n"
         "9999.Date=2003-03-03\r\n"
         "9999.Subject=" +
         std::string(300, 't') + "\r\n0.Name=z\r\n";
}

std::string fixture(const char* name) { return read_file(fs::path(TOLMERE_FIXTURES) / name).value(); }

struct CheckCase {
  std::string name;
  std::string exported;
  ExitStatus status;
  std::string report;          // the report after the real run's lines
  std::int32_t written;        // as the report has them
  std::int32_t deleted_lines;  // absent and undated
  bool lock_held = false;      // another run holds the board directory meanwhile
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::string board_directory_lines() {
  return say(Text::kCheckIndexListed, {1}) + say(Text::kCheckDataFiles, {1});
}

std::string refused_report(const std::string& ignored_lines) {
  return say(Text::kCheckHeader) + ignored_lines + board_directory_lines() + say(Text::kCheckRefused, {1});
}

std::vector<CheckCase> cases() {
  const std::string threads = fixture("threads.asc");
  // The example board's one ignored line, its conf.Title.
  const std::string example_lines = say(Text::kCheckOtherConf, {1, "2"});
  return {
      {"NormalBoard", threads, ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {5, 2, 3}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {1, 1, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + say(Text::kCheckGoAhead, {5, 1}),
       5, 1},
      // Cut fields and odd dates are listed lowest number first, although
      // article 9999 comes first in display order.
      {"EveryLoss", lossy_export(), ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {4, 2, 2}) + say(Text::kCheckOrphans, {1}) +
           say(Text::kCheckNotConverted, {9999, 9993, 2, 4}) +
           say(Text::kCheckFieldCut, {"Subject", 2, "1, 9999"}) +
           say(Text::kCheckFieldCut, {"Name", 1, "1"}) + say(Text::kCheckFieldCut, {"Domain", 1, "2"}) +
           say(Text::kCheckIrregularDates, {3, "2, 5, 9999"}) + say(Text::kCheckUnknownKey, {1, "12"}) +
           say(Text::kCheckOtherConf, {1, "2"}) + say(Text::kCheckNoNumber, {1, "14"}) +
           say(Text::kCheckOutOfRange, {1, "13"}) + say(Text::kCheckArticleZero, {1, "17"}) +
           board_directory_lines() + say(Text::kCheckGoAhead, {4, 9999}),
       4, 9995},
      {"LinesThatReachNoFile",
       "conf.LastNum=2\r\n1.Date=20030301120000\r\n3.Name=x\r\n0.Subject=y\r\n3.Date=20030301120000\r\n"
       "2.Date=20030301120001\r\n",
       ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {2, 2, 0}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckArticleZero, {1, "4"}) + say(Text::kCheckAboveLast, {2, "3, 5"}) +
           board_directory_lines() + say(Text::kCheckGoAhead, {2, 0}),
       2, 0},
      // The fields the lossy export leaves whole, each cut, each named by its key word.
      {"TheOtherFieldsCut",
       "conf.LastNum=1\r\n1.Date=20030301120000\r\n1.Email=" + std::string(81, 'e') +
           "\r\n1.Filename=" + std::string(260, 'f') + "\r\n1.IP=" + std::string(31, 'i') + "\r\n",
       ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {1, 1, 0}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckFieldCut, {"Email", 1, "1"}) +
           say(Text::kCheckFieldCut, {"Filename", 1, "1"}) + say(Text::kCheckFieldCut, {"IP", 1, "1"}) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + say(Text::kCheckGoAhead, {1, 0}),
       1, 0},
      // A reply numbered below its parent is placed as a thread of its own.
      {"ReplyBeforeItsParent",
       "conf.LastNum=2\r\n1.Thread=2\r\n1.Date=20030301120000\r\n2.Date=20030301120001\r\n",
       ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {2, 1, 1}) + say(Text::kCheckOrphans, {1}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + say(Text::kCheckGoAhead, {2, 0}),
       2, 0},
      {"Utf8Values", fixture("utf8-values.asc"), ExitStatus::kNotConverted,
       refused_report(say(Text::kCheckOtherConf, {1, "2"})), 0, 0},
      {"Utf8SavedByAnEditor", fixture("board-utf8.asc"), ExitStatus::kNotConverted,
       refused_report(example_lines), 0, 0},
      // The mark hides the first line: nothing is said of the lines.
      {"Utf8WithAByteOrderMark", fixture("board-utf8-bom.asc"), ExitStatus::kNotConverted, refused_report(""),
       0, 0},
      {"MarkBeforeACodePage949Export", "\xEF\xBB\xBF" + fixture("threads.asc"), ExitStatus::kNotConverted,
       refused_report(""), 0, 0},
      // The lock is asked before the export is read: the report has no lines to tell of.
      {"LockHeld", fixture("threads.asc"), ExitStatus::kNotConverted, refused_report(""), 0, 0, true},
  };
}

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, ChangesNothingAndForetellsTheRealRun) {
  // Two identical board directories, each with an earlier board in it.
  TempDir checked;
  TempDir converted;
  for (const TempDir* dir : {&checked, &converted}) {
    write_file(*dir / "e.asc", GetParam().exported);
    testing::lay_out_earlier_board(dir->path());
  }
  // Taken first: on Windows the lock is a file in the board directory.
  std::vector<LockResult> held;
  if (GetParam().lock_held) {
    for (const TempDir* dir : {&checked, &converted}) {
      Opened<Directory> board = host_file_system().open_directory(dir->path());
      ASSERT_TRUE(board);
      held.push_back(host_file_system().lock_board(*board.handle, LockMode::kHold));
      ASSERT_EQ(held.back().outcome, LockOutcome::kLocked);
    }
  }
  const std::vector<std::string> before = testing::tree_of(checked.path());

  const testing::InProcessRun check =
      testing::run_in(checked.path(), {"--check", (checked / "e.asc").string()});
  EXPECT_EQ(testing::tree_of(checked.path()), before);

  const testing::InProcessRun real = testing::run_in(converted.path(), {(converted / "e.asc").string()});
  EXPECT_EQ(check.status, real.status);
  EXPECT_EQ(check.status, GetParam().status);
  // The real run's lines but its closing line, then the report; paths name
  // the checked directory.
  std::string foretold = real.out;
  const std::string real_dir = converted.path().string();
  for (std::size_t at = foretold.find(real_dir); at != std::string::npos;
       at = foretold.find(real_dir, at + 1)) {
    foretold.replace(at, real_dir.size(), checked.path().string());
  }
  if (real.status == ExitStatus::kConverted) {
    foretold.erase(foretold.rfind('\n', foretold.size() - 2) + 1);
  }
  EXPECT_EQ(check.out, foretold + GetParam().report);

  // The report's counts are what the real run did: articles written are the
  // files it added, numbers not converted below 10,000 the lines it printed.
  EXPECT_EQ(testing::lines_starting_as(real.out, Text::kDeleted), GetParam().deleted_lines);
  EXPECT_EQ(static_cast<std::int32_t>(testing::list_dir(converted / "data").size()) - 1, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Exports, Check, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

// The status in the verdict is the number the shell shows: 255 for -1 on
// POSIX hosts, -1 itself on Windows.
TEST(CheckReport, VerdictGivesTheStatusAsTheShellSeesIt) {
  TempDir dir;
  testing::StringConsole out;
  CheckFindings findings;
  findings.status = ExitStatus::kFailed;
  testing::RootedFileSystem files(dir.path());
  Opened<Directory> board = files.open_directory(dir.path());
  ASSERT_TRUE(board);
  print_check_report(out, files, *board.handle, nullptr, findings);
  const std::string status = "255";  // on every host, so that a batch file sees it too
  EXPECT_TRUE(out.bytes().ends_with(" " + status + ").\n")) << out.bytes();
  EXPECT_EQ(shell_number(ExitStatus::kFailed), std::stoi(status));
  EXPECT_EQ(shell_number(ExitStatus::kNotConverted), 1);
}

// A board file that is no regular file refuses the run; the report then says
// nothing about what the run would do with it.
TEST(CheckReport, SaysNothingOfAnIndexThatRefusedTheRun) {
  TempDir dir;
  write_file(dir / "e.asc", "conf.LastNum=1\r\n1.Date=20030301\r\n");
  fs::create_directory(dir / "index.cgi");
  fs::create_directory(dir / "data");
  fs::create_directory(dir / "data" / "200303010000.cgi");  // named like an article file
  write_file(dir / "data" / "200303010001.cgi", "article\n");
  const testing::InProcessRun check = testing::run_in(dir.path(), {"--check", (dir / "e.asc").string()});
  EXPECT_EQ(check.status, ExitStatus::kNotConverted);
  EXPECT_EQ(check.out, testing::kBanner + say(Text::kBoardFileNotRegular, {(dir / "index.cgi").string()}) +
                           say(Text::kCheckHeader) + say(Text::kCheckNoLineIgnored) +
                           say(Text::kCheckDataFiles, {1}) + say(Text::kCheckRefused, {1}));
}

#ifndef _WIN32
// A board directory or a `data` in which the running user can create no file
// is refused by both runs alike, before the export is rewritten: the same
// lines, the same status, and neither tree changed.
TEST(CheckForetells, ADirectoryThatTakesNoNewFileIsRefusedByBothRuns) {
  for (const char* closed : {"", "data"}) {
    SCOPED_TRACE(*closed == '\0' ? "board directory" : closed);
    TempDir checked;
    TempDir converted;
    TempDir said;
    testing::give_to_unprivileged_user(said.path());
    for (const TempDir* dir : {&checked, &converted}) {
      write_file(*dir / "e.asc", fixture("threads.asc"));
      testing::lay_out_earlier_board(dir->path());
      testing::give_to_unprivileged_user(dir->path());
      for (const auto& entry : fs::recursive_directory_iterator(dir->path())) {
        testing::give_to_unprivileged_user(entry.path());
      }
      fs::permissions(*dir / closed, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::vector<std::string> checked_before = testing::tree_of(checked.path());
    // The lock file a real run leaves is not counted.
    const std::vector<std::string> converted_before = testing::board_tree_of(converted.path());
    const int statuses = testing::run_unprivileged([&] {
      const testing::InProcessRun check =
          testing::run_in(checked.path(), {"--check", (checked / "e.asc").string()});
      const testing::InProcessRun real = testing::run_in(converted.path(), {(converted / "e.asc").string()});
      write_file(said / "check", check.out);
      write_file(said / "real", real.out);
      return static_cast<int>(check.status) * 10 + static_cast<int>(real.status);
    });
    for (const TempDir* dir : {&checked, &converted}) fs::permissions(*dir / closed, fs::perms::owner_all);
    EXPECT_EQ(statuses, 11);
    const std::string real = read_file(said / "real").value_or("");
    const fs::path refused = *closed == '\0' ? converted.path() : converted / closed;
    EXPECT_EQ(real, testing::kBanner + say(Text::kTakesNoNewFile, {refused.string()}));
    std::string foretold = real;
    foretold.replace(foretold.find(converted.path().string()), converted.path().string().size(),
                     checked.path().string());
    EXPECT_TRUE(read_file(said / "check").value_or("").starts_with(foretold + say(Text::kCheckHeader)));
    EXPECT_EQ(testing::tree_of(checked.path()), checked_before);
    EXPECT_EQ(testing::board_tree_of(converted.path()), converted_before);
  }
}
#endif

}  // namespace
}  // namespace tolmere
