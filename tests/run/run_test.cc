#include "run/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using tolmere::RootedFileSystem;
using testing::kBanner;
using testing::summary;
using testing::TempDir;
using testing::write_file;

// Three physical lines that join into two.
const std::string kWrapped = "conf.LastNum=0\r\n1.Subject=x!\r\n more\r\n";

struct InProcessRun {
  int status = 0;
  std::string out;
  std::string err;
};

InProcessRun run_in(FileSystem& files, std::vector<std::string> arguments, RunState& state) {
  StringConsole out;
  StringConsole err;
  InProcessRun run;
  run.status = run_conversion(arguments, state, files, out, err);
  run.out = out.bytes();
  run.err = err.bytes();
  return run;
}

InProcessRun run_in(const TempDir& dir, std::vector<std::string> arguments) {
  RootedFileSystem files(dir.path());
  RunState state;
  return run_in(files, std::move(arguments), state);
}

TEST(RunConversion, WrongNumberOfArgumentsShowsUsageAndEndsWithStatus2) {
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"a.asc", "b.asc"}}) {
    TempDir dir;
    InProcessRun run = run_in(dir, arguments);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.out, kBanner + console_text(Text::kInvalidParameter, ConsoleEncoding::kCp949) +
                           console_text(Text::kUsage, ConsoleEncoding::kCp949));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
    EXPECT_FALSE(std::filesystem::exists(dir / "index.cgi"));
  }
}

TEST(RunConversion, UnreadableSourceIsNamedAndEndsWithStatus1) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.asc");
  for (std::string source : {(dir / "missing.asc").string(), (dir / "folder.asc").string()}) {
    InProcessRun run = run_in(dir, {source});
    EXPECT_EQ(run.status, kExitCannotRead);
    EXPECT_EQ(run.out, kBanner + console_text(Text::kCannotOpen, ConsoleEncoding::kCp949, source));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "index.cgi"));
  EXPECT_FALSE(std::filesystem::exists(dir / "count.cgi"));
}

TEST(RunConversion, ExportReadOnlyInPartIsNotConverted) {
  TempDir dir;
  write_file(dir / "b.asc", testing::export_bytes(testing::kOneArticleLines));
  write_file(dir / "index.cgi", "<!--EOF-->\nearlier|\n");
  testing::FaultyFileSystem files(dir.path());
  int reads = 0;
  // The normaliser reads the file whole; the loader's read fails.
  files.fail_when([&](testing::Op op, const std::filesystem::path&) {
    return op == testing::Op::kRead && ++reads > 2;
  });
  RunState state;
  const std::string source = (dir / "b.asc").string();
  InProcessRun run = run_in(files, {source}, state);
  EXPECT_EQ(run.status, kExitCannotRead);
  EXPECT_EQ(run.out, kBanner + console_text(Text::kNotReadToEnd, ConsoleEncoding::kCp949, source));
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), "<!--EOF-->\nearlier|\n");
}

TEST(RunConversion, ExportThatOpensOnlyForLoadingIsReportedAsNotRewritten) {
  TempDir dir;
  const std::string source = (dir / "b.asc").string();
  write_file(source, kWrapped);
  testing::FaultyFileSystem files(dir.path());
  int opens = 0;
  files.fail_when([&](testing::Op op, const std::filesystem::path&) {
    return op == testing::Op::kOpenRead && ++opens == 1;
  });
  RunState state;
  InProcessRun run = run_in(files, {source}, state);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + console_text(Text::kNotRewritten, ConsoleEncoding::kCp949, source) +
                         summary(3, 0));
}

TEST(RunConversion, UnknownWorkingDirectoryIsReportedBeforeTheArguments) {
  RootedFileSystem files(std::nullopt);
  RunState state;
  InProcessRun run = run_in(files, {}, state);
  EXPECT_EQ(run.status, kExitCannotRead);
  EXPECT_EQ(run.out, kBanner + console_text(Text::kNoWorkDir, ConsoleEncoding::kCp949));
}

TEST(RunConversion, ExistingDataDirectoryPassesSilently) {
  TempDir dir;
  std::filesystem::create_directory(dir / "data");
  write_file(dir / "b.asc", "conf.LastNum=0\r\n");
  InProcessRun run = run_in(dir, {(dir / "b.asc").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + summary(1, 0));
}

TEST(RunConversion, LoadedSourcePrintsBothSummaryLines) {
  TempDir dir;
  write_file(dir / "b.asc", "conf.LastNum=12000\r\n1.Subject=x\r\n");
  InProcessRun run = run_in(dir, {(dir / "b.asc").string()});
  EXPECT_EQ(run.out.substr(0, kBanner.size()), kBanner);
  const std::string lines = summary(2, 12000);
  EXPECT_EQ(run.out.substr(kBanner.size(), lines.size()), lines);
}

// Three physical lines that would join into two: the count shows the file
// was loaded unchanged.
TEST(RunConversion, ExportThatCannotBeRewrittenIsReportedAndLoadedAsItStands) {
  TempDir dir;
  const std::string source = (dir / "b.asc").string();
  write_file(source, kWrapped);
  testing::FaultyFileSystem files(dir.path());
  files.fail_every(testing::Op::kCanOpenForWriting);
  RunState state;
  InProcessRun run = run_in(files, {source}, state);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + console_text(Text::kNotRewritten, ConsoleEncoding::kCp949, source) +
                         summary(3, 0));
  EXPECT_EQ(testing::read_file(source), kWrapped);
}

TEST(StripTrailingSeparator, RemovesOneSeparatorOnly) {
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(strip_trailing_separator("board" + sep).string(), "board");
  EXPECT_EQ(strip_trailing_separator("board" + sep + sep).string(), "board" + sep);
  EXPECT_EQ(strip_trailing_separator("board").string(), "board");
  EXPECT_EQ(join_path(strip_trailing_separator(sep), "data").string(), sep + "data");
}

}  // namespace
}  // namespace tolmere
