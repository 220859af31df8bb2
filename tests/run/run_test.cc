#include "run/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tolmere {
namespace {

using testing::closing;
using testing::fixture_text;
using testing::kBanner;
using testing::summary;
using testing::TempDir;
using testing::write_file;

using testing::InProcessRun;
using testing::run_in;
using testing::run_in_process;

// An export that cannot be opened is named, and the line after it says why,
// as every failure line ends with its reason.
TEST(RunConversion, UnreadableSourceIsNamedWithItsReasonAndEndsWithStatus1) {
  namespace fs = std::filesystem;
  struct Unreadable {
    const char* name;
    Text reason;
    bool as_user;  // run by an ordinary user, whom the file's permissions bind
  };
  std::vector<Unreadable> cases = {
      {"missing.asc", Text::kReasonNoSuchFile, false},
      {"folder.asc", Text::kReasonIsDirectory, false},
#ifndef _WIN32
      {"fifo.asc", Text::kReasonNotRegular, false},
      {"root-only.asc", Text::kReasonNoPermission, true},
#endif
  };
  TempDir top;
  TempDir said;
  const std::filesystem::path dir = top / "board";
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(dir / "folder.asc");
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir / "fifo.asc").c_str(), 0644), 0);
  testing::give_to_unprivileged_user(dir);
  testing::give_to_unprivileged_user(said.path());
  std::filesystem::permissions(top.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  // No one but root reads it; the run is the unprivileged user's.
  write_file(dir / "root-only.asc", "conf.LastNum=0\r\n");
  std::filesystem::permissions(dir / "root-only.asc", std::filesystem::perms::none);
#endif
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = (dir / c.name).string();
    InProcessRun run;
#ifndef _WIN32
    if (c.as_user) {
      const int status = testing::run_unprivileged([&] {
        const InProcessRun in_child = run_in(dir, {source});
        write_file(said / "out", in_child.out);
        return shell_number(in_child.status);
      });
      ASSERT_NE(status, 255) << "could not run as an ordinary user";
      run.status = status == 1 ? ExitStatus::kNotConverted : ExitStatus::kFailed;
      run.out = testing::read_file(said / "out").value_or("");
    } else {
      run = run_in(dir, {source});
    }
#else
    run = run_in(dir, {source});
#endif
    EXPECT_EQ(run.status, ExitStatus::kNotConverted);
    EXPECT_EQ(run.out, kBanner + fixture_text(Text::kCannotOpen, ConsoleEncoding::kCp949, source) +
                           fixture_text(Text::kCannotOpenReason, ConsoleEncoding::kCp949,
                                        fixture_text(c.reason, ConsoleEncoding::kCp949)));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "index.cgi"));
  EXPECT_FALSE(std::filesystem::exists(dir / "count.cgi"));
}

// A name written as Windows writes an option stays a file name there (a
// path from the drive's root), and its cannot-open lines end with the
// pointer to the help; elsewhere such a name is an ordinary path. The name
// is absolute, so what it is depends on the machine (a checkout under
// /check makes it a directory): the reason expected is the one the file
// system shows.
TEST(RunConversion, ExportNamedLikeAWindowsOptionPointsToTheHelp) {
  TempDir dir;
  const std::filesystem::path named = path_from_argument("/check");
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(named, error);
  Text reason = Text::kReasonNoSuchFile;
  if (std::filesystem::is_directory(status)) {
    reason = Text::kReasonIsDirectory;
  } else if (std::filesystem::exists(status)) {
    GTEST_SKIP() << "this machine holds a file at " << named;
  }
  const InProcessRun run = run_in(dir.path(), {"/check"});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;
  const std::string lines =
      kBanner + fixture_text(Text::kCannotOpen, kCp949, path_bytes(named)) +
      fixture_text(Text::kCannotOpenReason, kCp949, fixture_text(reason, kCp949));
#ifdef _WIN32
  EXPECT_EQ(run.out, lines + fixture_text(Text::kSeeHelp, kCp949));
#else
  EXPECT_EQ(run.out, lines);
#endif
}

TEST(RunConversion, ExportReadOnlyInPartIsNotConverted) {
  TempDir dir;
  write_file(dir / "b.asc", testing::export_bytes(testing::kOneArticleLines));
  // An index from an earlier run gives the last check something to lose: it must come out byte for
  // byte the same.
  write_file(dir / "index.cgi", "<!--EOF-->\nearlier|\n");
  testing::FaultyFileSystem files(dir.path());
  int reads = 0;
  // The normaliser reads the file whole; the loader's read fails.
  // The first read gets the bytes, the second, which would find the end,
  // fails.
  files.fail_when(
      [&](testing::Op op, const std::filesystem::path&) { return op == testing::Op::kRead && ++reads > 1; });
  const std::string source = (dir / "b.asc").string();
  InProcessRun run = run_in_process(files, {source});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  EXPECT_EQ(run.out, kBanner + fixture_text(Text::kNotReadToEnd, ConsoleEncoding::kCp949, source));
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), "<!--EOF-->\nearlier|\n");
}

TEST(RunConversion, UnknownWorkingDirectoryIsReportedBeforeTheArguments) {
  testing::RootedFileSystem files(std::nullopt);
  // The argument list is empty as well, yet the only line after the banner is the one about the
  // working directory, which shows which check comes first.
  InProcessRun run = run_in_process(files, {});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  EXPECT_EQ(run.out, kBanner + fixture_text(Text::kNoWorkDir, ConsoleEncoding::kCp949));
}

TEST(RunConversion, ExistingDataDirectoryPassesSilently) {
  TempDir dir;
  std::filesystem::create_directory(dir / "data");
  write_file(dir / "b.asc", "conf.LastNum=0\r\n");
  InProcessRun run = run_in(dir.path(), {(dir / "b.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  EXPECT_EQ(run.out, kBanner + summary(1, 0) + closing(testing::board_text(dir.path()), 0, 0));
}

TEST(RunConversion, LoadedSourcePrintsBothSummaryLines) {
  TempDir dir;
  write_file(dir / "b.asc", "conf.LastNum=12000\r\n1.Subject=x\r\n");
  InProcessRun run = run_in(dir.path(), {(dir / "b.asc").string()});
  // Only the start is compared, because a last number of 12000 makes the run print further lines
  // after the summary.
  const std::string start = kBanner + summary(2, 12000);
  EXPECT_EQ(run.out.substr(0, start.size()), start);
}

// Three physical lines that join into two: the board is converted from the
// joined export although the file itself stays as it was.
TEST(RunConversion, ExportThatCannotBeRewrittenIsConvertedAsIfItHadBeen) {
  TempDir dir;
  const std::string source = (dir / "b.asc").string();
  const std::string wrapped = "conf.LastNum=1\r\n1.Date=20030301\r\n1.Subject=x!\r\n more\r\n";
  write_file(source, wrapped);
  testing::FaultyFileSystem files(dir.path());
  files.fail_every(testing::Op::kCanReplace);
  InProcessRun run = run_in_process(files, {source});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  EXPECT_EQ(run.out,
            kBanner +
                fixture_text(Text::kNotRewritten, ConsoleEncoding::kCp949,
                             {source, fixture_text(Text::kReasonNoPermission, ConsoleEncoding::kCp949)}) +
                summary(3, 1) + closing(testing::board_text(dir.path()), 1, 0));
  EXPECT_EQ(testing::read_file(source), wrapped);
  EXPECT_EQ(testing::read_file(dir / "data" / "200303010000.cgi"),
            "|200303010000|2003/03/01,|||||<br>|xmore||||||\n");
}

// A standard output that refuses every write.
class Refusing final : public Console {
 public:
  Refusing() : Console(ConsoleEncoding::kCp949) {}
  // Counts the calls of emit, so that a test can tell whether the run kept trying after a refusal.
  int writes = 0;

 protected:
  bool emit(std::string_view) override {
    ++writes;
    return false;
  }
};

TEST(RunConversion, ConsoleThatFailsChangesNothingTheRunDoes) {
  // Standard output refuses the banner already; the board is written all
  // the same and the failure is reported on standard error at the end.
  TempDir dir;
  write_file(dir / "b.asc", "conf.LastNum=2\r\n1.Date=20030301\r\n2.Date=20030302\r\n");
  testing::RootedFileSystem files(dir.path());
  RunState state;
  Refusing out;
  testing::StringConsole err;
  const std::vector<std::string> arguments = {(dir / "b.asc").string()};
  EXPECT_EQ(run_conversion(arguments, state, files, out, err), ExitStatus::kFailed);
  EXPECT_EQ(out.writes, 1);  // nothing more is tried after the first refusal
  // The one line on standard error says what the run did: its closing line.
  EXPECT_EQ(err.bytes(), fixture_text(Text::kStdoutFailedLast, ConsoleEncoding::kCp949,
                                      testing::closing(testing::board_text(dir.path()), 2, 0)));
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), "<!--EOF-->\n200303020000|\n200303010000|\n");
}

TEST(RunConversion, FailedConsoleAfterAFailedWritingPassSaysTheBoardWasKept) {
  TempDir dir;
  write_file(dir / "b.asc", "conf.LastNum=2\r\n1.Date=20030301\r\n");
  testing::FaultyFileSystem files(dir.path());
  files.fail_every(testing::Op::kSyncFileSystem);
  RunState state;
  Refusing out;
  testing::StringConsole err;
  const std::vector<std::string> arguments = {(dir / "b.asc").string()};
  EXPECT_EQ(run_conversion(arguments, state, files, out, err), ExitStatus::kFailed);
  EXPECT_EQ(err.bytes(), fixture_text(Text::kStdoutFailedLast, ConsoleEncoding::kCp949,
                                      fixture_text(Text::kBoardKept, ConsoleEncoding::kCp949,
                                                   {1, 1, testing::board_text(dir.path())})));
}

TEST(RunConversion, FailedWritingPassEndsWithTheBoardKeptLine) {
  TempDir dir;
  const std::string source = (dir / "b.asc").string();
  write_file(source, "conf.LastNum=1\r\n1.Date=20030301\r\n");
  write_file(dir / "index.cgi", "<!--EOF-->\nold|\n");
  testing::FaultyFileSystem files(dir.path());
  files.fail_every(testing::Op::kSyncFileSystem);
  InProcessRun run = run_in_process(files, {source});
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(
      run.out,
      kBanner + summary(2, 1) +
          fixture_text(Text::kNotSynced, ConsoleEncoding::kCp949,
                       {(dir / "data").string(), fixture_text(Text::kReasonIo, ConsoleEncoding::kCp949)}) +
          fixture_text(Text::kBoardKept, ConsoleEncoding::kCp949, {1, 0, testing::board_text(dir.path())}));
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), "<!--EOF-->\nold|\n");
}

TEST(RunConversion, HelpAndVersionNeedNoWorkingDirectoryAndTouchNothing) {
  testing::FaultyFileSystem files(std::nullopt);
  InProcessRun version = run_in_process(files, {"--version"});
  EXPECT_EQ(version.status, ExitStatus::kSucceeded);
  EXPECT_EQ(version.out, "tolmere 1.3\n");
  InProcessRun help = run_in_process(files, {"--help"});
  EXPECT_EQ(help.status, ExitStatus::kSucceeded);
  EXPECT_EQ(help.out, kBanner + fixture_text(Text::kUsage, ConsoleEncoding::kCp949) +
                          fixture_text(Text::kHelp, ConsoleEncoding::kCp949));
  EXPECT_TRUE(files.calls().empty());
}

TEST(StripTrailingSeparator, RemovesOneSeparatorOnly) {
  // The separator is a wide character on Windows, so it is narrowed to build a plain string.
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(strip_trailing_separator("board" + sep).string(), "board");
  EXPECT_EQ(strip_trailing_separator("board" + sep + sep).string(), "board" + sep);
  EXPECT_EQ(strip_trailing_separator("board").string(), "board");
  // A path that is nothing but a separator is the edge case: joined with "data" it must still be
  // rooted and have a single separator, "/data" on POSIX.
  EXPECT_EQ(join_path(strip_trailing_separator(sep), "data").string(), sep + "data");
}

}  // namespace
}  // namespace tolmere
