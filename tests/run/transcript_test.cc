// Whole console transcripts, byte for byte, against files of expected code
// page 949 bytes in tests/fixtures/transcripts: what a normal run prints, a
// real run and a dry run of an export that loses something in every way (an
// absent and an undated article, replies without a parent, cut fields, every
// kind of ignored line), and each kind of refusal and failure. A text that is
// swapped, changed or lost fails here whatever the text table says. In a
// transcript, @INDEX@ and @DATA@ stand for the paths of the board's index.cgi
// and `data`.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "board/board_files.h"
#include "board/file_naming.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/killed_run.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const fs::path kFixtures(TOLMERE_FIXTURES);

// The transcript `name` with its paths put in for the board in `dir`.
std::string transcript(const std::string& name, const fs::path& dir) {
  std::string text = testing::read_file(kFixtures / "transcripts" / name).value();
  const std::pair<std::string, std::string> paths[] = {
      {"@INDEX@", path_bytes(join_path(dir, kIndexName))},
      {"@COUNT@", path_bytes(join_path(dir, kCountName))},
      {"@BOARD@", path_bytes(strip_trailing_separator(dir))},
      {"@DATA@", path_bytes(join_path(dir, kDataDirName))},
  };
  for (const auto& [mark, path] : paths) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size())) {
      text.replace(at, mark.size(), path);
    }
  }
  return text;
}

void copy_fixture(const char* name, const TempDir& dir) { fs::copy_file(kFixtures / name, dir / name); }

struct BinaryTranscript {
  std::string name;
  const char* fixture;  // copied into the board directory, or none
  std::vector<std::string> arguments;
  int status;
};

void PrintTo(const BinaryTranscript& t, std::ostream* os) { *os << t.name; }

class Transcript : public ::testing::TestWithParam<BinaryTranscript> {};

TEST_P(Transcript, IsPrintedByteForByte) {
  TempDir dir;
  if (GetParam().fixture) copy_fixture(GetParam().fixture, dir);
  const testing::BinaryRun run = testing::run_binary(dir.path(), GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out, testing::as_console_output(transcript(GetParam().name + ".txt", dir.path())));
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Transcript,
    ::testing::Values(BinaryTranscript{"utf8-saved", "board-utf8.asc", {"board-utf8.asc"}, 1},
                      BinaryTranscript{
                          "utf8-saved-check", "board-utf8.asc", {"--check", "board-utf8.asc"}, 1},
                      BinaryTranscript{"utf8-mark", "board-utf8-bom.asc", {"board-utf8-bom.asc"}, 1},
                      BinaryTranscript{"utf8-values", "utf8-values.asc", {"utf8-values.asc"}, 1},
                      BinaryTranscript{"unknown-option", "threads.asc", {"--force", "threads.asc"}, 2}),
    [](const ::testing::TestParamInfo<BinaryTranscript>& param) {
      std::string name = param.param.name;
      std::erase(name, '-');
      return name;
    });

// After a conversion: the same export again, refused, and an undo.
TEST(TranscriptAfterAConversion, OfTheRepeatRefusedAndOfTheUndo) {
  TempDir dir;
  copy_fixture("threads.asc", dir);
  ASSERT_EQ(testing::run_binary(dir.path(), {"threads.asc"}).status, 0);
  for (const auto& [arguments, name, status] :
       {std::tuple{std::vector<std::string>{"threads.asc"}, "repeat-refused.txt", 1},
        std::tuple{std::vector<std::string>{"--undo"}, "undo.txt", 0}}) {
    SCOPED_TRACE(name);
    const testing::BinaryRun run = testing::run_binary(dir.path(), arguments);
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, testing::as_console_output(transcript(name, dir.path())));
    EXPECT_EQ(run.err, "");
  }
}

TEST(TranscriptOfStandardError, SaysWhatTheRunDidWhenStandardOutputFailed) {
  for (const auto& [fixture, name, status] :
       {std::tuple{"threads.asc", "stdout-failed-converted.txt", 255},
        std::tuple{"board-utf8.asc", "stdout-failed-refused.txt", 255}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    copy_fixture(fixture, dir);
    const testing::BinaryRun run = testing::run_binary_with_failing_stdout(dir.path(), {fixture});
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.err, testing::as_console_output(transcript(name, dir.path())));
  }
}

TEST(TranscriptInProcess, FailedWritingPassGivesTheWholeBoardsFigures) {
  TempDir dir;
  copy_fixture("threads.asc", dir);
  testing::FaultyFileSystem files(dir.path());
  files.fail_every(testing::Op::kSyncFileSystem);
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "threads.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(run.out, transcript("board-kept.txt", dir.path()));
}

// The preflight's refusals that the host's answers make, and the failures
// that end with the host's reason, each pinned as its whole console output.
struct HostAnswer {
  std::string name;
  std::function<void(testing::FaultyFileSystem&)> answer;
  ExitStatus status;
};

void PrintTo(const HostAnswer& answer, std::ostream* os) { *os << answer.name; }

class TranscriptOfTheHostsAnswer : public ::testing::TestWithParam<HostAnswer> {};

TEST_P(TranscriptOfTheHostsAnswer, IsTheOneKept) {
  TempDir dir;
  copy_fixture("threads.asc", dir);
  testing::FaultyFileSystem files(dir.path());
  GetParam().answer(files);
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "threads.asc").string()});
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out, transcript(GetParam().name + ".txt", dir.path()));
}

// A file system of 4 KB blocks that is on another device than the export.
FreeRoom small_disk(std::uint64_t free_bytes, std::optional<std::uint64_t> free_files) {
  FreeRoom room;
  room.block_size = 4096;
  room.free_bytes = free_bytes;
  room.free_files = free_files;
  room.device = 0;
  return room;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TranscriptOfTheHostsAnswer,
    ::testing::Values(
        // Five article files, index.cgi, count.cgi and the journal (the undo
        // record to be) of a block each: 32 KB. In files, `data` and
        // `.tolmere` and the lock file as well: 11.
        HostAnswer{"no-room",
                   [](testing::FaultyFileSystem& files) { files.room = small_disk(8192, std::nullopt); },
                   ExitStatus::kNotConverted},
        HostAnswer{"no-file-room",
                   [](testing::FaultyFileSystem& files) { files.room = small_disk(1 << 30, 4); },
                   ExitStatus::kNotConverted},
        HostAnswer{"takes-no-new-file",
                   [](testing::FaultyFileSystem& files) {
                     files.fail_with(testing::no_permission_code());
                     files.fail_every(testing::Op::kCanAddFile);
                   },
                   ExitStatus::kNotConverted},
        // The disk fills up as the new board files are flushed: each is named.
        HostAnswer{"board-files-not-written",
                   [](testing::FaultyFileSystem& files) {
                     files.fail_with(testing::no_space_code());
                     // The first flushes are the journal's and the export's
                     // rewrite, which go through.
                     files.fail_when([syncs = 0](testing::Op op, const fs::path&) mutable {
                       return op == testing::Op::kSync && ++syncs > 2;
                     });
                   },
                   ExitStatus::kFailed}),
    [](const ::testing::TestParamInfo<HostAnswer>& param) {
      std::string name = param.param.name;
      std::erase(name, '-');
      return name;
    });
#ifndef _WIN32
// A run killed once every article file was written, before the flush: the
// next run says what it recovered, then converts.
TEST(TranscriptInProcess, RecoveryOfAKilledRunSaysWhatItRecovered) {
  TempDir dir;
  copy_fixture("threads.asc", dir);
  ASSERT_TRUE(testing::run_killed_before(dir.path(), {(dir / "threads.asc").string()},
                                         [](const testing::FaultyFileSystem&, testing::Op op,
                                            const fs::path&) { return op == testing::Op::kSyncFileSystem; }));
  testing::FaultyFileSystem files(dir.path());
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "threads.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  EXPECT_EQ(run.out, transcript("recovery-run.txt", dir.path()));
}
#endif

// The line about a path longer than the host takes, naming `path`.
std::string path_too_long(const std::string& path) {
  std::string expected = transcript("path-too-long.txt", fs::path());
  const std::string mark = "@PATH@";
  expected.replace(expected.find(mark), mark.size(), path);
  return expected;
}

// A working directory deeper than the host's paths reach cannot be opened,
// and the run says so rather than calling it something else.
TEST(TranscriptInProcess, PathTooLongIsReportedAsSuch) {
  TempDir dir;
  copy_fixture("threads.asc", dir);
  fs::path deep = dir.path();
  for (int level = 0; level < 40; ++level) deep /= std::string(200, static_cast<char>('a' + level % 26));
  testing::RootedFileSystem files(deep);
  if (!is_too_long(files.open_directory(deep).status)) {
    GTEST_SKIP() << "this host takes paths of " << deep.string().size() << " characters";
  }
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "threads.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  EXPECT_EQ(run.out, path_too_long(path_bytes(deep)));
}

// An export named by a path longer than the host takes cannot be opened,
// and the line says why.
TEST(TranscriptInProcess, ExportPathTooLongIsReportedAsSuch) {
  TempDir dir;
  const std::string name = (dir / std::string(300, 'e')).string() + ".asc";
  testing::RootedFileSystem files(dir.path());
  if (!is_too_long(files.resolve_links(name).status)) GTEST_SKIP() << "this host takes such a name";
  const testing::InProcessRun run = testing::run_in_process(files, {name});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  EXPECT_EQ(run.out, path_too_long(name));
}

struct WholeRun {
  const char* name;
  const char* export_fixture;
  std::vector<std::string> arguments;  // run in the board directory, on its copy export.asc
  const char* transcript_fixture;      // code page 949, LF line ends
  int status;
  bool writes_a_board;
};

void PrintTo(const WholeRun& t, std::ostream* os) { *os << t.name; }

class WholeRuns : public ::testing::TestWithParam<WholeRun> {};

TEST_P(WholeRuns, StandardOutputIsTheTranscriptByteForByte) {
  const WholeRun& t = GetParam();
  const fs::path fixtures(TOLMERE_FIXTURES);
  testing::TempDir dir;
  fs::copy_file(fixtures / t.export_fixture, dir / "export.asc");
  const testing::BinaryRun run = testing::run_binary(dir.path(), t.arguments);
  EXPECT_EQ(run.status, t.status);
  EXPECT_EQ(run.out, testing::as_console_output(transcript(t.transcript_fixture, dir.path())));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(fs::exists(dir / "index.cgi"), t.writes_a_board);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WholeRuns,
    ::testing::Values(
        WholeRun{"Normal", "threads.asc", {"export.asc"}, "threads-run.txt", 0, true},
        WholeRun{"EveryLoss", "losses.asc", {"export.asc"}, "losses-run.txt", 0, true},
        WholeRun{"EveryLossChecked", "losses.asc", {"--check", "export.asc"}, "losses-check.txt", 0, false}),
    [](const ::testing::TestParamInfo<WholeRun>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace tolmere
