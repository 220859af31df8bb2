// Whole runs of the built converter, as a user starts it, compared byte for
// byte with transcripts kept in tests/fixtures: what a normal run prints, and
// a real run and a dry run of an export that loses something in every way
// (an absent and an undated article, replies without a parent, cut fields,
// every kind of ignored line). A text that is swapped, changed or deleted in
// any of these runs fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

struct Transcript {
  const char* name;
  const char* export_fixture;
  std::vector<std::string> arguments;  // run in the board directory, on its copy export.asc
  const char* transcript_fixture;      // code page 949, LF line ends
  int status;
  bool writes_a_board;
};

void PrintTo(const Transcript& t, std::ostream* os) { *os << t.name; }

class Transcripts : public ::testing::TestWithParam<Transcript> {};

TEST_P(Transcripts, StandardOutputIsTheTranscriptByteForByte) {
  const Transcript& t = GetParam();
  const fs::path fixtures(TOLMERE_FIXTURES);
  const std::optional<std::string> expected = testing::read_file(fixtures / t.transcript_fixture);
  ASSERT_TRUE(expected) << t.transcript_fixture;
  testing::TempDir dir;
  fs::copy_file(fixtures / t.export_fixture, dir / "export.asc");
  const testing::BinaryRun run = testing::run_binary(dir.path(), t.arguments);
  EXPECT_EQ(run.status, t.status);
  EXPECT_EQ(run.out, testing::as_console_output(*expected));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(fs::exists(dir / "index.cgi"), t.writes_a_board);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Transcripts,
    ::testing::Values(
        Transcript{"Normal", "threads.asc", {"export.asc"}, "threads.run.txt", 0, true},
        Transcript{"EveryLoss", "losses.asc", {"export.asc"}, "losses.run.txt", 0, true},
        Transcript{
            "EveryLossChecked", "losses.asc", {"--check", "export.asc"}, "losses.check.txt", 0, false}),
    [](const ::testing::TestParamInfo<Transcript>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace tolmere
