// --map prints, on standard output alone, which article number became which
// file stem: of the last completed run, or (--check --map, --check --merge
// --map) of the run an export would make; a board with nothing to map, or a
// journal left, is refused on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/console_texts.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::InProcessRun;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr auto line = testing::kept_line;

// Four numbers: 1 and 2 of one date, 3 absent, 4 without a date, 5 a reply
// to 1 of another date. In display order 5 comes right behind 1.
const std::string kExport = testing::export_bytes(
    {"conf.LastNum=5", "1.Date=20200101090000", "1.Subject=one", "2.Date=20200101100000", "2.Subject=two",
     "4.Subject=no date", "5.Thread=1", "5.Date=20200102080000", "5.Subject=Re: one"});

InProcessRun run(const TempDir& dir, std::vector<std::string> arguments) {
  return testing::run_in(dir.path(), arguments);
}
InProcessRun map(const TempDir& dir) { return run(dir, {"--map"}); }
InProcessRun check_map(const TempDir& dir, bool merge = false) {
  std::vector<std::string> arguments = {"--check", "--map", (dir / "export.asc").string()};
  if (merge) arguments.insert(arguments.begin() + 1, "--merge");
  return run(dir, arguments);
}

// The map lines in the order given.
std::string map_lines(std::initializer_list<std::pair<std::int32_t, const char*>> lines) {
  std::string out;
  for (const auto& [number, stem] : lines) out += line(Text::kMapLine, {number, stem});
  return out;
}

TEST(Map, AfterARunIsWhatTheCheckForetoldNumbersAscending) {
  TempDir dir;
  write_file(dir / "export.asc", kExport);
  // A file of article 2's name is there already: the names depend on data.
  fs::create_directories(dir / "data");
  write_file(dir / "data" / "202001010001.cgi", "someone's\n");
  const std::string expected = map_lines({{1, "202001010002"}, {2, "202001010000"}, {5, "202001020000"}});

  const InProcessRun foretold = check_map(dir);
  EXPECT_EQ(foretold.status, ExitStatus::kSucceeded) << foretold.err;
  EXPECT_EQ(foretold.out, expected);
  EXPECT_EQ(foretold.err, "");

  ASSERT_EQ(run(dir, {(dir / "export.asc").string()}).status, ExitStatus::kSucceeded);
  const InProcessRun mapped = map(dir);
  EXPECT_EQ(mapped.status, ExitStatus::kSucceeded) << mapped.err;
  EXPECT_EQ(mapped.out, expected);
  EXPECT_EQ(mapped.err, "");
  // Each stem names its article's file.
  EXPECT_NE(testing::read_file(dir / "data" / "202001020000.cgi").value_or("").find("|Re: one|"),
            std::string::npos);
}

TEST(Map, OfAMergedRunHoldsOnlyTheConvertedArticles) {
  TempDir dir;
  write_file(dir / "export.asc", kExport);
  write_file(dir / "index.cgi", "<!--EOF-->\n202001010000|\n");
  write_file(dir / "count.cgi", "<!--EOF-->\n9\n");
  const std::string expected = map_lines({{1, "202001010002"}, {2, "202001010001"}, {5, "202001020000"}});

  const InProcessRun foretold = check_map(dir, true);
  EXPECT_EQ(foretold.status, ExitStatus::kSucceeded) << foretold.err;
  EXPECT_EQ(foretold.out, expected);
  ASSERT_EQ(run(dir, {"--merge", (dir / "export.asc").string()}).status, ExitStatus::kSucceeded);
  EXPECT_EQ(map(dir).out, expected);
}

// Each refusal goes to standard error alone, with its status.
TEST(Map, WithNothingToMapSaysSoOnStandardError) {
  struct RefusedCase {
    const char* name;
    std::function<void(const TempDir&)> before;
    std::function<std::string(const TempDir&)> said;
  };
  const auto convert = [](const TempDir& dir) {
    write_file(dir / "export.asc", kExport);
    ASSERT_EQ(run(dir, {(dir / "export.asc").string()}).status, ExitStatus::kSucceeded);
  };
  const auto nothing = [](const TempDir& dir) {
    return line(Text::kNothingToMap, {testing::board_text(dir.path())});
  };
  const RefusedCase cases[] = {
      {"NoRunYet", [](const TempDir&) {}, nothing},
      {"AfterTheUndo",
       [&](const TempDir& dir) {
         convert(dir);
         ASSERT_EQ(run(dir, {"--undo"}).status, ExitStatus::kSucceeded);
       },
       nothing},
      // A run whose roll-back could not remove its files leaves its journal.
      {"AJournalLeft",
       [](const TempDir& dir) {
         write_file(dir / "export.asc", kExport);
         testing::FaultyFileSystem files(dir.path());
         files.fail_when([](testing::Op op, const fs::path& path) {
           return (op == testing::Op::kSyncFileSystem) ||
                  (op == testing::Op::kRemove && path.parent_path().filename() == "data");
         });
         testing::run_in_process(files, {(dir / "export.asc").string()});
         ASSERT_TRUE(fs::exists(dir / ".tolmere" / "journal"));
       },
       [](const TempDir& dir) {
         return line(Text::kMapJournalLeft, {(dir / ".tolmere" / "journal").string()});
       }},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.before(dir);
    const std::vector<std::string> before = testing::tree_of(dir.path());
    const InProcessRun refused = map(dir);
    EXPECT_EQ(refused.status, ExitStatus::kNotConverted);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, c.said(dir));
    EXPECT_EQ(testing::tree_of(dir.path()), before);
  }
}

TEST(Map, AHiddenDirectoryNotOursAndAnExportThatCannotBeOpenedAreRefusedOnStandardError) {
  TempDir dir;
  write_file(dir / ".tolmere", "not a directory\n");
  const InProcessRun not_ours = map(dir);
  EXPECT_EQ(not_ours.status, ExitStatus::kNotConverted);
  EXPECT_EQ(not_ours.out, "");
  EXPECT_EQ(testing::lines_starting_as(not_ours.err, Text::kHiddenNotOurs), 1) << not_ours.err;

  TempDir empty;
  const InProcessRun missing = check_map(empty);
  EXPECT_EQ(missing.status, ExitStatus::kNotConverted);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with(line(Text::kCannotOpen, {(empty / "export.asc").string()})))
      << missing.err;
}

}  // namespace
}  // namespace tolmere
