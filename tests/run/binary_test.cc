// The built converter run as a user runs it: in a board directory, with the
// export's path as its argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/console_texts.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::closing;
using testing::fixture_text;
using testing::kBanner;
using testing::run_binary;
using testing::summary;
using testing::TempDir;
using testing::write_file;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;
const std::string kUsageLines = "Invalid parameter\n" + fixture_text(Text::kUsage, kCp949);

// A wrong command line's lines: the two above, the line that names the
// mistake and the pointer to the help.
std::string wrong_line(Text mistake, std::initializer_list<testing::FixtureArg> words = {}) {
  return kUsageLines + fixture_text(mistake, kCp949, words) + fixture_text(Text::kSeeHelp, kCp949);
}

// Every kind of command line, run in a directory that holds an export e.asc,
// wrapped so that a rewrite would change it, and an export named --check.
struct CommandLineCase {
  std::vector<std::string> arguments;
  int status;
  std::string out;                   // standard output before the host's line ends
  std::vector<std::string> entries;  // the directory afterwards
};

TEST(Binary, EachCommandLineEndsAsItShould) {
  const std::string kWrapped = "conf.LastNum=0\r\nconf.Title=a!\r\n b\r\n";
  // A refused command line, and an export that cannot be opened, leave the
  // directory as it was; a conversion leaves its board, its undo record in
  // .tolmere and, on POSIX hosts, the lock file.
  const std::vector<std::string> kUntouched = {"--check", "e.asc"};
  const std::vector<std::string> kRefused = kUntouched;
#ifdef _WIN32
  const std::vector<std::string> kConverted = {"--check", ".tolmere", "count.cgi",
                                               "data",    "e.asc",    "index.cgi"};
#else
  const std::vector<std::string> kConverted = {"--check", ".tolmere", ".tolmere.lock", "count.cgi",
                                               "data",    "e.asc",    "index.cgi"};
#endif
  const CommandLineCase cases[] = {
      // A wrong command line: its mistake named on a line of its own after
      // the usage lines, then where the help is.
      {{}, 2, kBanner + wrong_line(Text::kNoFileName), kRefused},
      {{"e.asc", "--", "--check"}, 2, kBanner + wrong_line(Text::kFileNames, {2}), kRefused},
      {{"--force", "e.asc"}, 2, kBanner + wrong_line(Text::kUnknownOption, {"--force"}), kRefused},
      {{"--check", "--help", "e.asc"},
       2,
       kBanner + wrong_line(Text::kOptionsApart, {"--check", "--help"}),
       kRefused},
      {{"--check", "--check", "e.asc"}, 2, kBanner + wrong_line(Text::kOptionTwice, {"--check"}), kRefused},
      {{"--undo", "e.asc"}, 2, kBanner + wrong_line(Text::kTakesNoFileName, {"--undo", "e.asc"}), kRefused},
      {{"--version"}, 0, "tolmere 1.3\n", kUntouched},
      {{"--help"},
       0,
       kBanner + fixture_text(Text::kUsage, kCp949) + fixture_text(Text::kHelp, kCp949),
       kUntouched},
      {{"--", "--check"}, 0, kBanner + summary(1, 0) + closing(testing::kBoardMark, 0, 0), kConverted},
      {{"-h"},
       0,
       kBanner + fixture_text(Text::kUsage, kCp949) + fixture_text(Text::kHelp, kCp949),
       kUntouched},
      // Any other argument with one leading "-" is a file name.
      {{"-x.asc"},
       1,
       kBanner + fixture_text(Text::kCannotOpen, kCp949, "-x.asc") +
           fixture_text(Text::kCannotOpenReason, kCp949, fixture_text(Text::kReasonNoSuchFile, kCp949)),
       kRefused},
  };
  for (const CommandLineCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    TempDir dir;
    write_file(dir / "e.asc", kWrapped);
    write_file(dir / "--check", "conf.LastNum=0\r\n");
    testing::BinaryRun run = run_binary(dir.path(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, testing::as_console_output(testing::with_board(c.out, dir.path())));
    EXPECT_EQ(run.err, testing::as_console_output(""));
    EXPECT_EQ(testing::list_dir(dir.path()), c.entries);
    EXPECT_EQ(testing::read_file(dir / "e.asc"), kWrapped);
    // The one conversion is of the export named --check, which has no article.
    if (std::filesystem::exists(dir / "index.cgi")) {
      EXPECT_EQ(testing::read_file(dir / "index.cgi"), "<!--EOF-->\n");
    }
  }
}

TEST(Binary, MissingExportIsNamedAsGiven) {
  TempDir dir;
  const std::string name = "\xb0\xd4\xbd\xc3\xc6\xc7 missing.asc";  // a Korean name, as bytes
  testing::BinaryRun run = run_binary(dir.path(), {name});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + fixture_text(Text::kCannotOpen, kCp949, name) +
                                                fixture_text(Text::kCannotOpenReason, kCp949,
                                                             fixture_text(Text::kReasonNoSuchFile, kCp949))));
  EXPECT_FALSE(std::filesystem::exists(dir / "index.cgi"));
  EXPECT_FALSE(std::filesystem::exists(dir / "count.cgi"));
}

TEST(Binary, ExportNamedInCodePage949IsFound) {
  TempDir dir;
  const std::string name = "\xb0\xd4\xbd\xc3\xc6\xc7.asc";  // a Korean name, as bytes
  write_file(dir.path() / path_from_bytes(name), "conf.LastNum=0\r\n");
  testing::BinaryRun run = run_binary(dir.path(), {name});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + fixture_text(Text::kLineCount, kCp949, 1) +
                                                fixture_text(Text::kLastNumber, kCp949, 0) +
                                                closing(testing::board_text(dir.path()), 0, 0)));
}

TEST(Binary, LoadedExportPrintsItsSummary) {
  TempDir dir;
  write_file(dir / "b.asc", "conf.LastNum=0\r\nconf.Title=t\r\n1.Subject=x");
  testing::BinaryRun run = run_binary(dir.path(), {"b.asc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + fixture_text(Text::kLineCount, kCp949, 3) +
                                                fixture_text(Text::kLastNumber, kCp949, 0) +
                                                closing(testing::board_text(dir.path()), 0, 0)));
}

// The short run from end to end: a wrapped export of twelve physical lines is
// rewritten into eleven, loaded and written out as the target board.
TEST(Binary, WrappedExportIsRewrittenAndConverted) {
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExport);
  testing::BinaryRun run = run_binary(dir.path(), {"board.asc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + fixture_text(Text::kLineCount, kCp949, 11) +
                                                fixture_text(Text::kLastNumber, kCp949, 3) +
                                                fixture_text(Text::kDeleted, kCp949, 3) +
                                                closing(testing::board_text(dir.path()), 2, 1)));
  EXPECT_EQ(testing::read_file(dir / "board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(testing::read_file(dir / "data" / "199910160000.cgi"), testing::kExampleArticle1);
  EXPECT_EQ(testing::read_file(dir / "data" / "199910160001.cgi"), testing::kExampleArticle2);
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
  EXPECT_EQ(testing::read_file(dir / "count.cgi"), "<!--EOF-->\n0\n0\n");
  EXPECT_EQ(testing::list_dir(dir / "data"),
            (std::vector<std::string>{"199910160000.cgi", "199910160001.cgi"}));
  // The hidden directory keeps the undo record, and nothing of the run's journal.
  std::vector<std::string> names = {".tolmere", "board.asc", "count.cgi", "data", "index.cgi"};
#ifndef _WIN32
  names.insert(names.begin() + 1, ".tolmere.lock");  // the lock file stays for the next run
#endif
  EXPECT_EQ(testing::list_dir(dir.path()), names);
  EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{"undo"});
}

// --undo takes no file name: one given with it is a wrong command line, and
// nothing is undone. Its statuses: 1 with nothing to undo, 0 once undone,
// 1 for a refused undo.
TEST(Binary, UndoEndsWithItsStatus) {
  TempDir dir;
  write_file(dir / "e.asc", testing::kExampleExport);
  const auto status_of = [&](const std::vector<std::string>& arguments) {
    return run_binary(dir.path(), arguments).status;
  };
  EXPECT_EQ(status_of({"--undo"}), 1);
  EXPECT_EQ(status_of({"--check", "--undo"}), 1);
  ASSERT_EQ(status_of({"e.asc"}), 0);
  const std::vector<std::string> converted = testing::tree_of(dir.path());
  const std::pair<std::vector<std::string>, std::string> wrong_lines[] = {
      {{"--undo", "e.asc"}, wrong_line(Text::kTakesNoFileName, {"--undo", "e.asc"})},
      {{"e.asc", "--undo"}, wrong_line(Text::kTakesNoFileName, {"--undo", "e.asc"})},
      {{"--undo", "--", "e.asc"}, wrong_line(Text::kTakesNoFileName, {"--undo", "e.asc"})},
      {{"--undo", "--undo"}, wrong_line(Text::kOptionTwice, {"--undo"})},
      {{"--undo", "--check", "e.asc"}, wrong_line(Text::kTakesNoFileName, {"--undo", "e.asc"})},
  };
  for (const auto& [wrong, lines] : wrong_lines) {
    const testing::BinaryRun run = run_binary(dir.path(), wrong);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, testing::as_console_output(kBanner + lines));
  }
  EXPECT_EQ(testing::tree_of(dir.path()), converted);
  EXPECT_EQ(status_of({"e.asc"}), 1);  // the same export again
  EXPECT_EQ(status_of({"--undo", "--check"}), 0);
  EXPECT_EQ(status_of({"--undo"}), 0);
  EXPECT_EQ(status_of({"--undo"}), 1);
  ASSERT_EQ(status_of({"e.asc"}), 0);
  write_file(dir / "index.cgi", "<!--EOF-->\n");
  EXPECT_EQ(status_of({"--undo"}), 1);
}

TEST(Binary, FailedStandardOutputEndsWithStatus255) {
  TempDir dir;
  testing::BinaryRun run = testing::run_binary_with_failing_stdout(dir.path(), {});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, testing::as_console_output(fixture_text(Text::kStdoutFailed, kCp949)));
}

// A console that refuses output never changes what the run does to files:
// the whole board is written, then one line on standard error, status 255.
class RefusingConsole : public ::testing::TestWithParam<bool> {};

TEST_P(RefusingConsole, StillConvertsTheWholeBoard) {
  const bool closed_pipe = GetParam();
#ifdef _WIN32
  if (closed_pipe) GTEST_SKIP() << "a pipe with no reader is a POSIX case";
#endif
  TempDir dir;
  TempDir reference;
  for (const TempDir* board : {&dir, &reference}) {
    std::filesystem::copy_file(std::filesystem::path(TOLMERE_FIXTURES) / "threads.asc",
                               board->path() / "e.asc");
  }
  ASSERT_EQ(run_binary(reference.path(), {"e.asc"}).status, 0);
#ifndef _WIN32
  testing::BinaryRun run = closed_pipe ? testing::run_binary_into_closed_pipe(dir.path(), {"e.asc"})
                                       : testing::run_binary_with_failing_stdout(dir.path(), {"e.asc"});
#else
  testing::BinaryRun run = testing::run_binary_with_failing_stdout(dir.path(), {"e.asc"});
#endif
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            testing::as_console_output(fixture_text(
                Text::kStdoutFailedLast, kCp949, testing::closing(testing::board_text(dir.path()), 5, 1))));
  for (const char* name :
       {"e.asc", "index.cgi", "count.cgi", "data/200303010000.cgi", "data/200303020001.cgi"}) {
    EXPECT_EQ(testing::read_file(dir / name), testing::read_file(reference / name)) << name;
  }
  EXPECT_EQ(testing::list_dir(dir / "data"), testing::list_dir(reference / "data"));
}

INSTANTIATE_TEST_SUITE_P(Consoles, RefusingConsole, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("ClosedPipe") : std::string("FullDevice");
                         });

#ifndef _WIN32
TEST(Binary, Utf8TerminalGetsTheKoreanTextsInUtf8) {
  TempDir dir;
  testing::BinaryRun run = testing::run_binary_in_terminal(dir.path(), {}, "C.UTF-8");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + "Invalid parameter\n" +
                                                fixture_text(Text::kUsage, ConsoleEncoding::kUtf8) +
                                                fixture_text(Text::kNoFileName, ConsoleEncoding::kUtf8) +
                                                fixture_text(Text::kSeeHelp, ConsoleEncoding::kUtf8)));
}

TEST(Binary, Utf8TerminalGetsOutsideBytesUnchanged) {
  TempDir dir;
  const std::string name = "\xb0\xd4.asc";
  testing::BinaryRun run = testing::run_binary_in_terminal(dir.path(), {name}, "C.UTF-8");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testing::as_console_output(
                         kBanner + fixture_text(Text::kCannotOpen, ConsoleEncoding::kUtf8, name) +
                         fixture_text(Text::kCannotOpenReason, ConsoleEncoding::kUtf8,
                                      fixture_text(Text::kReasonNoSuchFile, ConsoleEncoding::kUtf8))));
}

TEST(Binary, TerminalOfAnotherCharacterSetGetsCodePage949) {
  TempDir dir;
  testing::BinaryRun run = testing::run_binary_in_terminal(dir.path(), {}, "C");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, testing::as_console_output(kBanner + wrong_line(Text::kNoFileName)));
}
#endif

// The map on standard output alone, ASCII with the host's line ends (LF on
// POSIX hosts, CR LF on Windows); its refusal on standard error.
TEST(Binary, MapIsTheOnlyThingOnStandardOutput) {
  TempDir dir;
  write_file(dir / "e.asc", "conf.LastNum=2\r\n1.Date=20200101090000\r\n2.Date=20200101100000\r\n");
  const testing::BinaryRun nothing = run_binary(dir.path(), {"--map"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err, testing::as_console_output(
                             fixture_text(Text::kNothingToMap, kCp949, testing::board_text(dir.path()))));

  const testing::BinaryRun foretold = run_binary(dir.path(), {"--check", "--map", "e.asc"});
#ifdef _WIN32
  const std::string expected = "1 202001010001\r\n2 202001010000\r\n";
#else
  const std::string expected = "1 202001010001\n2 202001010000\n";
#endif
  EXPECT_EQ(foretold.status, 0);
  EXPECT_EQ(foretold.out, expected);
  EXPECT_EQ(foretold.err, "");
  ASSERT_EQ(run_binary(dir.path(), {"e.asc"}).status, 0);
  const testing::BinaryRun mapped = run_binary(dir.path(), {"--map"});
  EXPECT_EQ(mapped.status, 0);
  EXPECT_EQ(mapped.out, expected);
  EXPECT_EQ(mapped.err, "");

  // The map's lines are flushed together: a standard output that refuses
  // them is still told, with status 255.
  const testing::BinaryRun refused = testing::run_binary_with_failing_stdout(dir.path(), {"--map"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err, testing::as_console_output(fixture_text(Text::kStdoutFailed, kCp949)));
}

}  // namespace
}  // namespace tolmere
