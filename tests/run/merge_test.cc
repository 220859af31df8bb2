// A conversion into a board whose index.cgi lists posts already: without
// --merge the closing line and the report say how many the new index drops;
// with it the listed lines stay first, byte for byte, with their counts and
// their names, --check --merge foretells the run and --undo takes it back;
// a pair of board files that do not match is refused, and a board changed
// during the run is kept.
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
using testing::kBanner;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr auto line = testing::kept_line;

// Two articles of 1 January 2020: article 2 comes first in display order.
const std::string kExport = testing::export_bytes({"conf.LastNum=2", "1.Date=20200101090000", "1.Subject=one",
                                                   "1.Access=3", "2.Date=20200101100000", "2.Subject=two"});

// The posts the new board holds: two listed, of the same date as the export.
const std::string kPostedIndex = "<!--EOF-->\n202001010000|\n202001010001|\n";
const std::string kPostedCount = "<!--EOF-->\n5\n7\n";

struct Board {
  std::string index;  // empty: none
  std::string count;
  std::vector<std::string> article_files;  // stems in data
};

void lay_out(const TempDir& dir, const Board& board) {
  write_file(dir / "export.asc", kExport);
  if (!board.index.empty()) write_file(dir / "index.cgi", board.index);
  if (!board.count.empty()) write_file(dir / "count.cgi", board.count);
  fs::create_directories(dir / "data");
  for (const std::string& stem : board.article_files) write_file(dir / "data" / (stem + ".cgi"), "|" + stem + "|\n");
}

InProcessRun run(const TempDir& dir, std::vector<std::string> options) {
  options.push_back((dir / "export.asc").string());
  return testing::run_in(dir.path(), options);
}

std::string file(const TempDir& dir, const char* name) { return testing::read_file(dir / name).value_or("<none>"); }

TEST(Merge, WithoutItTheClosingLineAndTheReportCountThePostsTheNewIndexDrops) {
  TempDir dir;
  lay_out(dir, {kPostedIndex, kPostedCount, {"202001010000", "202001010001"}});
  const InProcessRun check = run(dir, {"--check"});
  EXPECT_EQ(check.status, ExitStatus::kSucceeded);
  EXPECT_NE(check.out.find(line(Text::kCheckIndexUnlisted, {2, 2})), std::string::npos) << check.out;

  const InProcessRun converted = run(dir, {});
  EXPECT_EQ(converted.status, ExitStatus::kSucceeded);
  EXPECT_TRUE(converted.out.ends_with(testing::closing(testing::board_text(dir.path()), 2, 0, 0, 2)))
      << converted.out;
  EXPECT_EQ(file(dir, "index.cgi"), "<!--EOF-->\n202001010002|\n202001010003|\n");
  // Their files stay.
  EXPECT_TRUE(fs::exists(dir / "data" / "202001010000.cgi"));
  EXPECT_TRUE(fs::exists(dir / "data" / "202001010001.cgi"));
}

// What index.cgi and count.cgi hold before a merged run, and what the
// merged run's pair then begins with after the marker.
struct KeptCase {
  const char* name;
  Board board;
  std::string kept_index;  // after the marker, before the converted lines
  std::string kept_count;
  std::string converted_index;  // the converted articles' lines
  std::int32_t kept = 0;        // articles kept listed, for the report
};

TEST(Merge, KeepsTheListedLinesFirstForetoldByTheCheckAndUndone) {
  const KeptCase cases[] = {
      {"TwoPostsWithTheirFiles", {kPostedIndex, kPostedCount, {"202001010000", "202001010001"}},
       "202001010000|\n202001010001|\n", "5\n7\n", "202001010002|\n202001010003|\n", 2},
      // A listed stem whose file is gone is still no name for a converted article.
      {"AListedStemWithoutItsFile", {kPostedIndex, kPostedCount, {"202001010000"}},
       "202001010000|\n202001010001|\n", "5\n7\n", "202001010002|\n202001010003|\n", 2},
      // Whatever follows the bar, and a CR, stay as they are; a last line
      // without LF is given one.
      {"LinesKeptByteForByte",
       {"<!--EOF-->\n202001010001|x|\r\n199912310000|", "<!--EOF-->\n-1\r\n12", {}},
       "202001010001|x|\r\n199912310000|\n", "-1\r\n12\n", "202001010000|\n202001010002|\n", 2},
      // The marker alone, or no index.cgi: a plain run.
      {"TheMarkerAlone", {"<!--EOF-->\n", "<!--EOF-->\n", {}}, "", "", "202001010000|\n202001010001|\n"},
      {"NoIndex", {"", "", {}}, "", "", "202001010000|\n202001010001|\n"},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir checked;
    TempDir merged;
    lay_out(checked, c.board);
    lay_out(merged, c.board);
    const std::vector<std::string> before = testing::board_and_export(merged.path()).board;

    const InProcessRun check = run(checked, {"--check", "--merge"});
    EXPECT_EQ(check.status, ExitStatus::kSucceeded) << check.out;
    EXPECT_EQ(testing::board_and_export(checked.path()).board, before);
    const InProcessRun done = run(merged, {"--merge"});
    ASSERT_EQ(done.status, ExitStatus::kSucceeded) << done.out;
    // The kept lines first, byte for byte, each with its count line.
    EXPECT_EQ(file(merged, "index.cgi"), "<!--EOF-->\n" + c.kept_index + c.converted_index);
    EXPECT_EQ(file(merged, "count.cgi"), "<!--EOF-->\n" + c.kept_count + "0\n3\n");
    EXPECT_TRUE(done.out.ends_with(testing::closing(testing::board_text(merged.path()), 2, 0))) << done.out;
    // The dry run said what the run said, and told of the posts kept.
    const std::string said = testing::moved_to(done.out, merged.path(), checked.path());
    EXPECT_EQ(check.out.substr(0, said.rfind('\n', said.size() - 2) + 1),
              said.substr(0, said.rfind('\n', said.size() - 2) + 1));
    if (c.kept > 0) {
      EXPECT_NE(check.out.find(line(Text::kCheckIndexMerged, {c.kept, c.kept})), std::string::npos) << check.out;
    }

    // The same export again is refused; the undo gives back the board before.
    EXPECT_EQ(run(merged, {"--merge"}).status, ExitStatus::kNotConverted);
    const InProcessRun undone = testing::run_in(merged.path(), {"--undo"});
    EXPECT_EQ(undone.status, ExitStatus::kSucceeded) << undone.out;
    EXPECT_EQ(testing::board_and_export(merged.path()).board, before);
  }
}

struct RefusedCase {
  const char* name;
  Board board;
  std::function<std::string(const TempDir&)> said;  // the one line after the banner
};

TEST(Merge, RefusesAPairOfBoardFilesItCannotKeepAndChangesNothing) {
  const auto path = [](const TempDir& dir, const char* name) { return (dir / name).string(); };
  const RefusedCase cases[] = {
      {"NoCountBesideListedPosts", {kPostedIndex, "", {}},
       [&](const TempDir& dir) { return line(Text::kMergeNoCount, {2, path(dir, "count.cgi")}); }},
      {"IndexWithoutTheMarker", {"202001010000|\n", kPostedCount, {}},
       [&](const TempDir& dir) { return line(Text::kMergeNoMarker, {path(dir, "index.cgi")}); }},
      {"CountWithoutTheMarker", {kPostedIndex, "5\n7\n", {}},
       [&](const TempDir& dir) { return line(Text::kMergeNoMarker, {path(dir, "count.cgi")}); }},
      {"LineCountsDiffer", {kPostedIndex, "<!--EOF-->\n5\n", {}},
       [&](const TempDir& dir) { return line(Text::kMergeLineCounts, {2, 1, testing::board_text(dir.path())}); }},
      {"ALineNotAStem", {"<!--EOF-->\n202001010000|\n20200101000|\n", kPostedCount, {}},
       [&](const TempDir& dir) { return line(Text::kMergeBadLine, {path(dir, "index.cgi"), 3}); }},
      {"AnEmptyLine", {"<!--EOF-->\n\n202001010000|\n", kPostedCount, {}},
       [&](const TempDir& dir) { return line(Text::kMergeBadLine, {path(dir, "index.cgi"), 2}); }},
      {"AStemListedTwice", {"<!--EOF-->\n202001010000|\n202001010000|\n", kPostedCount, {}},
       [&](const TempDir& dir) { return line(Text::kMergeStemTwice, {path(dir, "index.cgi"), "202001010000"}); }},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool check : {true, false}) {
      TempDir dir;
      lay_out(dir, c.board);
      const std::vector<std::string> before = testing::board_tree_of(dir.path());
      const InProcessRun refused = run(dir, check ? std::vector<std::string>{"--check", "--merge"}
                                                  : std::vector<std::string>{"--merge"});
      EXPECT_EQ(refused.status, ExitStatus::kNotConverted);
      if (check) {
        EXPECT_TRUE(refused.out.starts_with(kBanner + c.said(dir))) << refused.out;
      } else {
        EXPECT_EQ(refused.out, kBanner + c.said(dir));
      }
      EXPECT_EQ(testing::board_tree_of(dir.path()), before);
    }
  }
}

TEST(Merge, ABoardChangedBetweenTheReadAndTheRenamesIsKept) {
  struct ChangeCase {
    const char* name;
    const char* file;
    std::string bytes;
  };
  const ChangeCase cases[] = {
      {"APost", "index.cgi", kPostedIndex + "202001020000|\n"},
      {"APageView", "count.cgi", "<!--EOF-->\n6\n7\n"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    lay_out(dir, {kPostedIndex, kPostedCount, {"202001010000", "202001010001"}});
    testing::FaultyFileSystem files(dir.path());
    // The board files are flushed once every article is written: the
    // change comes in between.
    bool changed = false;
    files.before_call = [&](std::uint64_t, testing::Op op) {
      if (op != testing::Op::kSyncFileSystem || changed) return;
      changed = true;
      write_file(dir / c.file, c.bytes);
    };
    const InProcessRun failed = testing::run_in_process(files, {"--merge", (dir / "export.asc").string()});
    EXPECT_EQ(failed.status, ExitStatus::kFailed);
    EXPECT_TRUE(failed.out.ends_with(line(Text::kBoardChanged, {testing::board_text(dir.path())}) +
                                     line(Text::kBoardKept, {2, 0, testing::board_text(dir.path())})))
        << failed.out;
    EXPECT_EQ(file(dir, "index.cgi"), c.file == std::string("index.cgi") ? c.bytes : kPostedIndex);
    EXPECT_EQ(file(dir, "count.cgi"), c.file == std::string("count.cgi") ? c.bytes : kPostedCount);
    EXPECT_FALSE(fs::exists(dir / "data" / "202001010002.cgi"));
    EXPECT_FALSE(fs::exists(dir / ".tolmere" / "undo"));
  }
}

}  // namespace
}  // namespace tolmere
