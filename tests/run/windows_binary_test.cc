// The built converter run on Windows as its users run it there: from batch
// files, with names the ANSI code page lacks, over files that carry Windows
// attributes. Windows only; the tests run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    TempDir results;
    const std::string result = path_bytes(results / "result.txt");
    const std::string to_result = ">\"" + result + "\" echo ";
    const std::string body = std::string("%TOLMERE% ") + c.arguments + "\nif errorlevel 1 (" + to_result +
                             "failed %ERRORLEVEL%) else (" + to_result + "converted %ERRORLEVEL%)\n";
    testing::run_batch_file(dir.path(), body, c.failing_stdout);
    EXPECT_EQ(read_file(results / "result.txt"), std::string(c.seen) + "\r\n") << c.arguments;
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
  EXPECT_EQ(run.out,
            testing::as_console_output(testing::kBanner +
                                       fixture_text(Text::kCannotOpen, ConsoleEncoding::kCp949,
                                                    std::string("caf?-? \xb0\xd4\xbd\xc3\xc6\xc7.asc"))));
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
            (std::vector<std::string>{"Real.asc", "count.cgi", "data", "index.cgi", "link.asc"}));
}

// The export typed in another case keeps the name it has on the disk.
TEST(WindowsBinary, ExportTypedInAnotherCaseKeepsItsName) {
  TempDir dir;
  write_file(dir / "Board.asc", testing::kExampleExport);
  testing::BinaryRun run = testing::run_binary(dir.path(), {"BOARD.ASC"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(dir / "Board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{"Board.asc", "count.cgi", "data", "index.cgi"}));
}

// A read-only export, converted by an ordinary user, is left as it was and
// converted as if rewritten, with the line that says so. Wine run as root
// writes to read-only files, so the test runs only where the suite is run
// as an ordinary user (the test wine.unprivileged, with
// TOLMERE_UNPRIVILEGED=1).
TEST(WindowsUnprivileged, ReadOnlyExportIsLeftAsItWasAndConverted) {
  const char* unprivileged = std::getenv("TOLMERE_UNPRIVILEGED");
  if (unprivileged == nullptr || std::string(unprivileged) != "1") {
    GTEST_SKIP() << "run by wine.unprivileged, as an ordinary user";
  }
  TempDir dir;
  write_file(dir / "board.asc", testing::kExampleExport);
  ASSERT_TRUE(SetFileAttributesW((dir / "board.asc").c_str(), FILE_ATTRIBUTE_READONLY));
  testing::BinaryRun check = testing::run_binary(dir.path(), {"--check", "board.asc"});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find(testing::as_console_output(
                fixture_text(Text::kNotRewritten, ConsoleEncoding::kCp949, std::string("board.asc")))),
            std::string::npos)
      << check.out;
  testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            testing::as_console_output(
                testing::kBanner +
                fixture_text(Text::kNotRewritten, ConsoleEncoding::kCp949, std::string("board.asc")) +
                testing::summary(11, 3) + fixture_text(Text::kDeleted, ConsoleEncoding::kCp949, 3) +
                testing::closing(2, 1)));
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

// The version --version prints, "1.2" of "tolmere 1.2\r\n".
std::string printed_version() {
  TempDir dir;
  std::string out = testing::run_binary(dir.path(), {"--version"}).out;
  out = out.substr(out.find(' ') + 1);
  return out.substr(0, out.find_first_of("\r\n"));
}

// Every file of a board directory and of its data, by name, with its bytes.
std::vector<std::pair<std::string, std::string>> files_of(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back(fs::relative(entry.path(), dir).string(),
                       read_file(entry.path()).value_or("<unreadable>"));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A web server that reads index.cgi and count.cgi across the renames, holding
// each open without delete sharing for a moment, is waited out: the board is
// the one a run without it gives.
TEST(WindowsBinary, ReaderHoldingTheBoardFilesIsWaitedOut) {
  TempDir alone;
  testing::lay_out_earlier_board(alone.path());
  write_file(alone / "board.asc", testing::kExampleExport);
  ASSERT_EQ(testing::run_binary(alone.path(), {"board.asc"}).status, 0);

  TempDir dir;
  testing::lay_out_earlier_board(dir.path());
  write_file(dir / "board.asc", testing::kExampleExport);
  testing::FileHolder index(dir / "index.cgi", std::chrono::milliseconds(700));
  testing::FileHolder count(dir / "count.cgi", std::chrono::milliseconds(700));
  ASSERT_TRUE(index.ready() && count.ready());
  const auto start = std::chrono::steady_clock::now();
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(files_of(dir.path()), files_of(alone.path()));
  // The renames were refused while the holders had the files: the run got
  // through only by waiting.
  EXPECT_GE(took, std::chrono::milliseconds(100));
}

// A holder of index.cgi that never lets go: the run gives up once its time
// is up, names the file, and leaves the old board byte for byte, with no
// temporary or article file of its own.
TEST(WindowsBinary, HolderThatNeverLetsGoLeavesTheOldBoard) {
  TempDir dir;
  testing::lay_out_earlier_board(dir.path());
  write_file(dir / "board.asc", testing::kExampleExport);
  const auto before = files_of(dir.path());
  testing::FileHolder index(dir / "index.cgi", std::chrono::milliseconds(-1));
  ASSERT_TRUE(index.ready());
  const auto start = std::chrono::steady_clock::now();
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"board.asc"});
  const auto took = std::chrono::steady_clock::now() - start;
  index.kill();
  EXPECT_EQ(run.status, 255) << run.out;
  EXPECT_TRUE(run.out.ends_with(testing::as_console_output(
      fixture_text(Text::kNotReplaced, ConsoleEncoding::kCp949, path_bytes(dir / "index.cgi")) +
      fixture_text(Text::kBoardKept, ConsoleEncoding::kCp949, {2, 1}))))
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

TEST(WindowsBinary, VersionResourceNamesTheProductAndTheVersionItPrints) {
  const std::wstring exe = fs::absolute(TOLMERE_BINARY).native();
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  const auto text = [&info](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
      return std::string();
    return path_bytes(fs::path(std::wstring(value, length > 0 ? length - 1 : 0)));
  };
  const std::string version = printed_version();
  EXPECT_EQ(version, "1.2");
  EXPECT_EQ(text(L"ProductName"), "Tolmere");
  EXPECT_EQ(text(L"ProductVersion"), version);
  EXPECT_EQ(text(L"FileVersion"), version);
  EXPECT_EQ(text(L"OriginalFilename"), "tolmere.exe");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xfeef04bdu);
  EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 2u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace tolmere
