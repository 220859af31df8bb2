// The built converter run on Windows as its users run it there: from batch
// files, with names the ANSI code page lacks, over files that carry Windows
// attributes. Windows only; the tests run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "platform/wide_names.h"
#include "run/console_texts.h"
#include "support/file_holder.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

using testing::fixture_text;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// What a batch file in `dir` that runs the converter with `arguments` and
// then tests `if errorlevel 1` writes: "failed" or "converted" and the
// status, a line.
std::optional<std::string> errorlevel_seen(const fs::path& dir, const std::string& arguments,
                                           bool failing_stdout) {
  TempDir results;
  const std::string to_result = ">\"" + path_bytes(results / "result.txt") + "\" echo ";
  testing::run_batch_file(dir,
                          "%TOLMERE% " + arguments + "\nif errorlevel 1 (" + to_result +
                              "failed %ERRORLEVEL%) else (" + to_result + "converted %ERRORLEVEL%)\n",
                          failing_stdout);
  return read_file(results / "result.txt");
}

// A batch file tells a failed run from a converted one with `if errorlevel 1`,
// which holds for a status of 1 or more: the failure status is 255, never the
// -1 that Windows hands on as 4294967295 and a batch file takes for success.
TEST(WindowsBinary, BatchFileSeesEveryFailureWithIfErrorlevel) {
  struct Case {
    const char* arguments;
    bool failing_stdout;
    const char* seen;
  };
  const Case cases[] = {
      {"--version", false, "converted 0"},
      {"--version", true, "failed 255"},   // standard output failed
      {"", false, "failed 2"},             // a wrong command line
      {"missing.asc", false, "failed 1"},  // no export
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(errorlevel_seen(dir.path(), c.arguments, c.failing_stdout), std::string(c.seen) + "\r\n")
        << c.arguments;
  }
}

// A name outside code page 949 is the file it names: neither refused as
// missing nor taken for the look-alike the code page's best fit would make of
// it (cafe-u.asc, which exists here too and must stay untouched).
TEST(WindowsBinary, NameOutsideTheAnsiCodePageOpensThatVeryFile) {
  TempDir dir;
  const std::wstring name = L"caf\u00e9-\u00fc.asc";
  write_file(dir.path() / fs::path(name), testing::kExampleExport);
  write_file(dir / "cafe-u.asc", "conf.LastNum=0\r\n");
  testing::BinaryRun run = testing::run_binary_wide(dir.path(), {name});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.path() / fs::path(name)), testing::kExampleExportJoined);
  EXPECT_EQ(read_file(dir / "cafe-u.asc"), "conf.LastNum=0\r\n");
  EXPECT_EQ(read_file(dir / "data" / "199910160000.cgi"), testing::kExampleArticle1);
}

// The console shows such a name as the code page can: the letters it lacks
// as its default character, never as other letters.
TEST(WindowsBinary, NameOutsideTheAnsiCodePageIsShownAsTheCodePageCan) {
  if (GetACP() != 949) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 949";
  TempDir dir;
  testing::BinaryRun run = testing::run_binary_wide(dir.path(), {L"caf\u00e9-\u00fc \uac8c\uc2dc\ud310.asc"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, testing::as_console_output(
                         testing::kBanner +
                         fixture_text(Text::kCannotOpen, ConsoleEncoding::kCp949,
                                      std::string("caf?-? \xb0\xd4\xbd\xc3\xc6\xc7.asc")) +
                         fixture_text(Text::kCannotOpenReason, ConsoleEncoding::kCp949,
                                      fixture_text(Text::kReasonNoSuchFile, ConsoleEncoding::kCp949))));
}

DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

// Wine keeps these three attributes (not-content-indexed it drops).
constexpr DWORD kHiddenSystemArchive = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// A replaced index.cgi, count.cgi and export keep the old files' attributes.
TEST(WindowsBinary, ReplacedFilesStayHiddenAndSystem) {
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExport);
  write_file(dir / "index.cgi", "<!--EOF-->\n");
  write_file(dir / "count.cgi", "<!--EOF-->\n");
  for (const char* name : {"board.asc", "index.cgi", "count.cgi"}) {
    ASSERT_TRUE(SetFileAttributesW((dir / name).c_str(), kHiddenSystemArchive));
  }
  testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir / "board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
  for (const char* name : {"board.asc", "index.cgi", "count.cgi"}) {
    EXPECT_EQ(attributes_of(dir / name) & (kHiddenSystemArchive | FILE_ATTRIBUTE_READONLY),
              kHiddenSystemArchive)
        << name;
  }
  // New files take what the directory gives them.
  EXPECT_EQ(
      attributes_of(dir / "data" / "199910160000.cgi") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
}

// A read-only index.cgi and count.cgi are replaced, as a POSIX rename
// replaces them, and the new ones are read-only; the dry run says as much.
TEST(WindowsBinary, ReadOnlyBoardFilesAreReplacedAndStayReadOnly) {
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExport);
  write_file(dir / "index.cgi", "<!--EOF-->\n");
  write_file(dir / "count.cgi", "<!--EOF-->\n");
  for (const char* name : {"index.cgi", "count.cgi"}) {
    ASSERT_TRUE(SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  }
  testing::BinaryRun check = testing::run_binary(dir.path(), {"--check", "board.asc"});
  EXPECT_EQ(check.status, 0) << check.out;
  testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
  EXPECT_EQ(read_file(dir / "count.cgi"), "<!--EOF-->\n0\n0\n");
  for (const char* name : {"index.cgi", "count.cgi"}) {
    EXPECT_EQ(attributes_of(dir / name) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
        << name;
    SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);  // removable again
  }
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{".tolmere", "board.asc", "count.cgi", "data", "index.cgi"}));
}

// A linked export is read through the link, and the file it points to is
// rewritten; the link stays a link (a Unix one under Wine, which follows it).
TEST(WindowsBinary, LinkedExportIsRewrittenAndTheLinkKept) {
  TempDir dir;
  write_file(dir / "Real.asc", testing::kExampleExport);
  const testing::UnixSymlink link("Real.asc", dir / "link.asc");
  if (!link.made()) GTEST_SKIP() << "not under Wine";
  testing::BinaryRun run = testing::run_binary(dir.path(), {"link.asc"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(link.text(), "Real.asc");
  EXPECT_EQ(read_file(dir / "Real.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{".tolmere", "Real.asc", "count.cgi", "data", "index.cgi", "link.asc"}));
}

// The export typed in another case keeps the name it has on the disk.
TEST(WindowsBinary, ExportTypedInAnotherCaseKeepsItsName) {
  TempDir dir;
  write_file(dir / "Board.asc", testing::kExampleExport);
  testing::BinaryRun run = testing::run_binary(dir.path(), {"BOARD.ASC"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(dir / "Board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{".tolmere", "Board.asc", "count.cgi", "data", "index.cgi"}));
}

// A read-only export, converted by an ordinary user, is left as it was and
// converted as if rewritten, with the line that says so. Wine run as root
// writes to read-only files, so the test runs only where the suite is run
// as an ordinary user (the test wine.unprivileged, with
// TOLMERE_UNPRIVILEGED=1).
bool run_unprivileged() {
  const char* unprivileged = std::getenv("TOLMERE_UNPRIVILEGED");
  return unprivileged != nullptr && std::string(unprivileged) == "1";
}

TEST(WindowsUnprivileged, ReadOnlyExportIsLeftAsItWasAndConverted) {
  if (!run_unprivileged()) GTEST_SKIP() << "run by wine.unprivileged, as an ordinary user";
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExport);
  ASSERT_TRUE(SetFileAttributesW((dir / "board.asc").c_str(), FILE_ATTRIBUTE_READONLY));
  testing::BinaryRun check = testing::run_binary(dir.path(), {"--check", "board.asc"});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(
      check.out.find(testing::as_console_output(fixture_text(
          Text::kNotRewritten, ConsoleEncoding::kCp949,
          {std::string("board.asc"), fixture_text(Text::kReasonNoPermission, ConsoleEncoding::kCp949)}))),
      std::string::npos)
      << check.out;
  testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, testing::as_console_output(
                         testing::kBanner +
                         fixture_text(Text::kNotRewritten, ConsoleEncoding::kCp949,
                                      {std::string("board.asc"),
                                       fixture_text(Text::kReasonNoPermission, ConsoleEncoding::kCp949)}) +
                         testing::summary(11, 3) + fixture_text(Text::kDeleted, ConsoleEncoding::kCp949, 3) +
                         testing::closing(testing::board_text(dir.path()), 2, 1)));
  EXPECT_EQ(read_file(dir / "board.asc"), testing::kExampleExport);
  EXPECT_EQ(read_file(dir / "data" / "199910160000.cgi"), testing::kExampleArticle1);
  EXPECT_NE(attributes_of(dir / "board.asc") & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW((dir / "board.asc").c_str(), FILE_ATTRIBUTE_NORMAL);  // removable again
}

// The resource of type `type` and id 1 in the built converter, as bytes.
std::string converter_resource(const wchar_t* type) {
  HMODULE image = LoadLibraryExW(fs::absolute(TOLMERE_BINARY).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (image == nullptr) return {};
  std::string bytes;
  if (HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), type); found != nullptr) {
    const void* data = LockResource(LoadResource(image, found));
    if (data != nullptr) bytes.assign(static_cast<const char*>(data), SizeofResource(image, found));
  }
  FreeLibrary(image);
  return bytes;
}

// The version --version prints, "1.3" of "tolmere 1.3\r\n".
std::string printed_version() {
  TempDir dir;
  std::string out = testing::run_binary(dir.path(), {"--version"}).out;
  out = out.substr(out.find(' ') + 1);
  return out.substr(0, out.find_first_of("\r\n"));
}

// Every file of a board directory and of its data, by name, with its bytes;
// not the run's own hidden directory, whose undo record holds the identities
// of files.
std::vector<std::pair<std::string, std::string>> files_of(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().parent_path().filename() == ".tolmere") continue;
    files.emplace_back(fs::relative(entry.path(), dir).string(),
                       read_file(entry.path()).value_or("<unreadable>"));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An earlier board and the example export board.asc in `dir`.
void lay_out_board_and_export(const fs::path& dir) {
  testing::lay_out_earlier_board(dir);
  write_file(dir / "board.asc", testing::kExampleExport);
}

// The files of that board directory once converted with no other program
// about.
std::vector<std::pair<std::string, std::string>> files_converted_alone() {
  TempDir alone;
  lay_out_board_and_export(alone.path());
  EXPECT_EQ(testing::run_binary(alone.path(), {"board.asc"}).status, 0);
  return files_of(alone.path());
}

// A web server that reads index.cgi and count.cgi across the renames, holding
// each open without delete sharing for a moment, is waited out: the board is
// the one a run without it gives.
// That the renames came while the files were held is read from the holders'
// own records, not from the time the run took (Wine's start-up alone takes
// longer than any wait): the holder of count.cgi holds it until the run's
// journal says that the renames are decided, the run's next call being the
// rename over count.cgi, and 700 ms more; the holder of index.cgi holds it
// until count.cgi is the new one, the run's next call being the rename over
// index.cgi, and 700 ms more. Each records that it still held its file at
// its moment. The second hold begins only after the first ended, within
// the run: the run took at least both.
TEST(WindowsBinary, ReaderHoldingTheBoardFilesIsWaitedOut) {
  const auto converted_alone = files_converted_alone();
  TempDir dir;
  lay_out_board_and_export(dir.path());
  testing::FileHolder index(dir / "index.cgi", std::chrono::milliseconds(700),
                            testing::HoldFrom::kCountReplaced);
  testing::FileHolder count(dir / "count.cgi", std::chrono::milliseconds(700),
                            testing::HoldFrom::kRenamesDecided);
  ASSERT_TRUE(index.ready() && count.ready());
  const auto start = std::chrono::steady_clock::now();
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(files_of(dir.path()), converted_alone);
  // The renames were refused while the holders had the files: the run got
  // through only by waiting.
  EXPECT_TRUE(count.saw_its_moment_while_holding()) << "count.cgi was let go before the renames were decided";
  EXPECT_TRUE(index.saw_its_moment_while_holding()) << "index.cgi was let go before count.cgi was replaced";
  EXPECT_GE(took, std::chrono::milliseconds(1400));
}

// A holder of index.cgi that never lets go: the run gives up once its time
// is up, names the file, and leaves the old board byte for byte, with no
// temporary or article file of its own.
TEST(WindowsBinary, HolderThatNeverLetsGoLeavesTheOldBoard) {
  TempDir dir;
  lay_out_board_and_export(dir.path());
  const auto before = files_of(dir.path());
  testing::FileHolder index(dir / "index.cgi", std::chrono::milliseconds(-1));
  ASSERT_TRUE(index.ready());
  const auto start = std::chrono::steady_clock::now();
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  const auto took = std::chrono::steady_clock::now() - start;
  index.kill();
  EXPECT_EQ(run.status, 255) << run.out;
  // The old index.cgi kept for an undo is the held file under a second name,
  // which cannot be removed while it is held: only that one is named besides.
  // A held file refuses its replacement with ERROR_ACCESS_DENIED, and the
  // open for deleting it that follows the wait tells the holder.
  const std::string refused = testing::as_console_output(fixture_text(
      Text::kNotReplaced, ConsoleEncoding::kCp949,
      {path_bytes(dir / "index.cgi"), fixture_text(Text::kReasonInUse, ConsoleEncoding::kCp949)}));
  const std::string kept_not_removed = fixture_text(Text::kNotRemoved, ConsoleEncoding::kCp949,
                                                    {path_bytes(dir / ".tolmere" / "index.cgi."), ""});
  const std::string kept_prefix = kept_not_removed.substr(0, kept_not_removed.rfind("index.cgi.") + 10);
  const std::size_t at = run.out.find(refused);
  ASSERT_NE(at, std::string::npos) << run.out;
  std::string rest = run.out.substr(at + refused.size());
  if (rest.starts_with(kept_prefix)) rest.erase(0, rest.find('\n') + 1);
  EXPECT_EQ(rest, testing::as_console_output(fixture_text(Text::kBoardKept, ConsoleEncoding::kCp949,
                                                          {2, 1, testing::board_text(dir.path())})))
      << run.out;
  // The export was rewritten before the board: it is the one file changed.
  auto after = files_of(dir.path());
  std::erase_if(after, [](const auto& file) { return file.first == "board.asc"; });
  auto expected = before;
  std::erase_if(expected, [](const auto& file) { return file.first == "board.asc"; });
  EXPECT_EQ(after, expected);
  // Every wait of the rename, about two seconds, really passed.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
}

// A holder that never lets go of the file an undo or a conversion replaces:
// after the wait, the failure line gives the held file's reason, not that of
// no permission, though Windows refused the rename with ERROR_ACCESS_DENIED.
TEST(WindowsBinary, AFileHeldForGoodIsReportedAsHeldByAnotherProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> first;  // the run before the holder starts, if any
    std::vector<std::string> run;
    const char* held;
    Text line;
    int status;
  };
  const Case cases[] = {
      {"an undo over a held index.cgi", {"board.asc"}, {"--undo"}, "index.cgi", Text::kNotReplaced, 255},
      {"a conversion of a held export", {}, {"board.asc"}, "board.asc", Text::kNotRewritten, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    lay_out_board_and_export(dir.path());
    if (!c.first.empty()) {
      ASSERT_EQ(testing::run_binary(dir.path(), c.first).status, 0);
    }
    testing::FileHolder holder(dir / c.held, std::chrono::milliseconds(-1));
    ASSERT_TRUE(holder.ready());
    const testing::BinaryRun run = testing::run_binary(dir.path(), c.run);
    holder.kill();
    EXPECT_EQ(run.status, c.status) << run.out;
    const std::string shown = c.line == Text::kNotRewritten ? std::string(c.held) : path_bytes(dir / c.held);
    EXPECT_NE(run.out.find(testing::as_console_output(
                  fixture_text(c.line, ConsoleEncoding::kCp949,
                               {shown, fixture_text(Text::kReasonInUse, ConsoleEncoding::kCp949)}))),
              std::string::npos)
        << run.out;
  }
}

// A virus scanner that opens each new temporary file for 300 ms the moment
// it appears (those of index.cgi and count.cgi, and the export's when it
// sees it in time) is waited out: the board and the export are the ones a
// run without it gives.
// The scanner's own record names the files it held. That it held both of the
// board's does not rest on how quickly it lists the directory: a reader
// also holds count.cgi from the moment the run's journal says the renames
// are decided, for 700 ms (its own record says it did), so the two
// temporary files stand that long at least, while the scanner lists the
// directory again and again.
TEST(WindowsBinary, ScannerHoldingEachNewTemporaryFileIsWaitedOut) {
  const auto converted_alone = files_converted_alone();
  TempDir dir;
  lay_out_board_and_export(dir.path());
  testing::FileScanner scanner(dir.path(), L".tolmere-*.tmp", std::chrono::milliseconds(300));
  ASSERT_TRUE(scanner.ready());
  testing::FileHolder count(dir / "count.cgi", std::chrono::milliseconds(700),
                            testing::HoldFrom::kRenamesDecided);
  ASSERT_TRUE(count.ready());
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  scanner.kill();
  EXPECT_TRUE(count.saw_its_moment_while_holding());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(files_of(dir.path()), converted_alone);
  const std::vector<std::string> held = scanner.held();
  EXPECT_GE(held.size(), 2u);
  for (const std::string& name : held) EXPECT_TRUE(is_replacement_name(name)) << name;
}

// index.cgi and count.cgi of an earlier board in `dir` made read-only.
void make_board_read_only(const fs::path& dir) {
  for (const char* name : {"index.cgi", "count.cgi"}) {
    ASSERT_TRUE(SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
}

void make_board_writable(const fs::path& dir) {
  for (const char* name : {"index.cgi", "count.cgi"}) {
    SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

bool read_only(const fs::path& path) { return (attributes_of(path) & FILE_ATTRIBUTE_READONLY) != 0; }

// The read-only attribute binds an ordinary user only: a reader holding a
// read-only index.cgi and count.cgi across the renames is waited out, and
// the new files are read-only in their place. The holders hold across the
// renames by their own records, as in ReaderHoldingTheBoardFilesIsWaitedOut.
TEST(WindowsUnprivileged, ReaderHoldingReadOnlyBoardFilesIsWaitedOut) {
  if (!run_unprivileged()) GTEST_SKIP() << "run by wine.unprivileged, as an ordinary user";
  TempDir dir;
  lay_out_board_and_export(dir.path());
  make_board_read_only(dir.path());
  testing::FileHolder index(dir / "index.cgi", std::chrono::milliseconds(700),
                            testing::HoldFrom::kCountReplaced);
  testing::FileHolder count(dir / "count.cgi", std::chrono::milliseconds(700),
                            testing::HoldFrom::kRenamesDecided);
  ASSERT_TRUE(index.ready() && count.ready());
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(count.saw_its_moment_while_holding()) << "count.cgi was let go before the renames were decided";
  EXPECT_TRUE(index.saw_its_moment_while_holding()) << "index.cgi was let go before count.cgi was replaced";
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
  EXPECT_EQ(read_file(dir / "count.cgi"), "<!--EOF-->\n0\n0\n");
  EXPECT_TRUE(read_only(dir / "index.cgi"));
  EXPECT_TRUE(read_only(dir / "count.cgi"));
  make_board_writable(dir.path());
}

// A holder of index.cgi that never lets go, the run started from a batch
// file through `cmd /c`: `if errorlevel 1` sees the failure, status 255, and
// the old board stays byte for byte, read-only where it was.
void expect_batch_file_sees_a_run_that_gave_up(bool read_only_board) {
  TempDir dir;
  lay_out_board_and_export(dir.path());
  if (read_only_board) make_board_read_only(dir.path());
  testing::FileHolder index(dir / "index.cgi", std::chrono::milliseconds(-1));
  ASSERT_TRUE(index.ready());
  EXPECT_EQ(errorlevel_seen(dir.path(), "board.asc", false), "failed 255\r\n");
  index.kill();
  EXPECT_EQ(read_file(dir / "index.cgi"), testing::kEarlierIndex);
  EXPECT_EQ(read_file(dir / "count.cgi"), testing::kEarlierCount);
  EXPECT_EQ(testing::list_dir(dir / "data"), std::vector<std::string>{"199901010000.cgi"});
  EXPECT_EQ(read_only(dir / "index.cgi"), read_only_board);
  EXPECT_EQ(read_only(dir / "count.cgi"), read_only_board);
  make_board_writable(dir.path());
}

TEST(WindowsBinary, BatchFileSeesARunThatGaveUpOnAHolder) {
  expect_batch_file_sees_a_run_that_gave_up(false);
}

TEST(WindowsUnprivileged, BatchFileSeesARunThatGaveUpOnAHolderOfAReadOnlyIndex) {
  if (!run_unprivileged()) GTEST_SKIP() << "run by wine.unprivileged, as an ordinary user";
  expect_batch_file_sees_a_run_that_gave_up(true);
}

TEST(WindowsBinary, ManifestAsksForNoElevationLongPathsAndNoCodePage) {
  const std::string manifest = converter_resource(MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
            std::string::npos);
  EXPECT_NE(manifest.find("WindowsSettings\">true</longPathAware>"), std::string::npos);
  for (const char* os : {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                         "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                         "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"{") + os + "}\"/>"), std::string::npos) << os;
  }
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
  EXPECT_NE(manifest.find("version=\"" + printed_version() + ".0.0\""), std::string::npos);
}

TEST(WindowsBinary, VersionResourceNamesTheProductAndTheVersionItPrintsInEnglishAndKorean) {
  const std::wstring exe = fs::absolute(TOLMERE_BINARY).native();
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  // The value `name` of the block of `language`, in UTF-8.
  const auto text = [&info](const wchar_t* language, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\") + language + L"04b0\\" + name;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
      return std::string();
    return utf8_from_utf16(std::wstring_view(value, length > 0 ? length - 1 : 0));
  };
  const std::string version = printed_version();
  EXPECT_EQ(version, "1.3");
  struct Language {
    const wchar_t* block;
    WORD id;
    const char* description;
  };
  const Language languages[] = {
      {L"0409", 0x0409, "converts a Korean bulletin board export into a new board's files"},
      {L"0412", 0x0412, "크레이지 게시판의 자료를 Pellista 게시판으로 옮기는 변환 프로그램"},
  };
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translations), &translations_size));
  ASSERT_EQ(translations_size, sizeof(Translation) * std::size(languages));
  for (std::size_t i = 0; i < std::size(languages); ++i) {
    const Language& l = languages[i];
    SCOPED_TRACE(l.id);
    EXPECT_EQ(translations[i].language, l.id);
    EXPECT_EQ(translations[i].code_page, 1200);  // UTF-16
    EXPECT_EQ(text(l.block, L"ProductName"), "Tolmere");
    EXPECT_EQ(text(l.block, L"ProductVersion"), version);
    EXPECT_EQ(text(l.block, L"FileVersion"), version);
    EXPECT_EQ(text(l.block, L"OriginalFilename"), "tolmere.exe");
    EXPECT_EQ(text(l.block, L"FileDescription"), l.description);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xfeef04bdu);
  // The fixed part carries the same major and minor numbers as the text.
  const std::size_t dot = version.find('.');
  ASSERT_NE(dot, std::string::npos);
  const DWORD major = static_cast<DWORD>(std::stoul(version.substr(0, dot)));
  const DWORD minor = static_cast<DWORD>(std::stoul(version.substr(dot + 1)));
  EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace tolmere
