// The dry run: --check changes nothing anywhere, prints exactly the lines a
// real run would print, and its report counts what the real run then does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

std::string say(Text text, std::initializer_list<TextArg> arguments = {}) {
  return console_text(text, kCp949, arguments);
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
         "9999.Date=20030303\r\n";
}

struct CheckCase {
  std::string name;
  std::string exported;
  ExitStatus status;
  std::string report;          // the report after the real run's lines
  std::int32_t written;        // as the report has them
  std::int32_t deleted_lines;  // absent and undated
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

std::string board_directory_lines() {
  return say(Text::kCheckIndexListed, {1}) + say(Text::kCheckDataFiles, {1});
}

std::vector<CheckCase> cases() {
  const std::string threads = read_file(fs::path(TOLMERE_FIXTURES) / "threads.asc").value();
  return {
      {"NormalBoard", threads, ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {5, 2, 3}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {1, 1, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + say(Text::kCheckGoAhead),
       5, 1},
      {"EveryLoss", lossy_export(), ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {4, 2, 2}) + say(Text::kCheckOrphans, {1}) +
           say(Text::kCheckNotConverted, {9999, 9993, 2, 4}) +
           say(Text::kCheckFieldCut, {"Subject", 1, "1"}) + say(Text::kCheckFieldCut, {"Name", 1, "1"}) +
           say(Text::kCheckFieldCut, {"Domain", 1, "2"}) + say(Text::kCheckUnknownKey, {1, "12"}) +
           say(Text::kCheckOtherConf, {1, "2"}) + say(Text::kCheckNoNumber, {1, "14"}) +
           say(Text::kCheckOutOfRange, {1, "13"}) + board_directory_lines() + say(Text::kCheckGoAhead),
       4, 9995},
      {"Utf8Export", "conf.LastNum=1\r\n1.Date=20030301\r\n1.Subject=%ED%95%9C%EA%B8%80\r\n",
       ExitStatus::kConverted,
       say(Text::kCheckHeader) + say(Text::kCheckWritten, {1, 1, 0}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckNoLineIgnored) + say(Text::kCheckUtf8) + board_directory_lines() +
           say(Text::kCheckGoAhead),
       1, 0},
      {"RefusedByThePreflight",
       "\xEF\xBB\xBF"
       "conf.LastNum=1\r\n1.Date=20030301\r\n",
       ExitStatus::kNotConverted,
       // The first line, mark and all, has no article number.
       say(Text::kCheckHeader) + say(Text::kCheckNoNumber, {1, "1"}) + say(Text::kCheckBom) +
           board_directory_lines() + say(Text::kCheckRefused, {1}),
       0, 0},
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

}  // namespace
}  // namespace tolmere
