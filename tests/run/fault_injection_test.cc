// Every file operation of a whole conversion made to fail in turn: whichever
// fails, the export survives (as it was, or completely rewritten), and the
// failure is told to the user, never passed over as success. A refused query
// whose failure value is the true answer changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run/console_texts.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

struct FaultyRun {
  int status = 0;
  std::string out;
  std::vector<std::string> calls;
};

// Converts a copy of the twelve-line example in a fresh board directory with
// the n-th file operation refused (0: none).
FaultyRun convert_with_failure(const TempDir& dir, std::size_t n) {
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
  FaultyFileSystem files(dir.path());
  files.fail_call(n);
  StringConsole out;
  StringConsole err;
  RunState state;
  const std::vector<std::string> arguments = {(dir / "export.asc").string()};
  FaultyRun run;
  run.status = run_conversion(arguments, state, files, out, err);
  run.out = out.bytes();
  run.calls = files.calls();
  return run;
}

bool says(const std::string& out, Text text, const fs::path& about) {
  return out.find(console_text(text, ConsoleEncoding::kCp949, about.string())) != std::string::npos;
}

// True when some line tells of an output file that could not be created,
// written or closed, whichever file it names.
bool tells_of_an_output_file(const std::string& out) {
  for (Text text : {Text::kNotCreated, Text::kNotWritten}) {
    const std::string line = console_text(text, ConsoleEncoding::kCp949, "#");
    std::string start_of_line = "\n";
    start_of_line.append(line, 0, line.find('#'));
    if (out.find(start_of_line) != std::string::npos) return true;
  }
  return false;
}

TEST(FaultInjection, EveryFailedFileOperationIsReportedAndTheExportSurvives) {
  TempDir clean_dir;
  const FaultyRun clean = convert_with_failure(clean_dir, 0);
  ASSERT_EQ(clean.status, 0);
  const std::string original = read_file(fs::path(TOLMERE_FIXTURES) / "overview.asc").value();
  const std::string normalised = read_file(clean_dir / "export.asc").value();
  ASSERT_EQ(original, testing::kExampleExport);
  ASSERT_EQ(normalised, testing::kExampleExportJoined);

  const std::size_t operations = clean.calls.size();
  ASSERT_GT(operations, 20u);
  std::printf("file operations in a whole conversion: %llu, each made to fail in turn\n",
              static_cast<unsigned long long>(operations));
  for (std::size_t n = 1; n <= operations; ++n) {
    TempDir dir;
    const FaultyRun run = convert_with_failure(dir, n);
    const std::string& failed = run.calls.at(n - 1);
    SCOPED_TRACE("operation " + std::to_string(n) + ": " + failed);

    const std::string exported = read_file(dir / "export.asc").value_or("<lost>");
    EXPECT_TRUE(exported == original || exported == normalised) << exported;
    // A failed rewrite never leaves its temporary file behind.
    for (const std::string& name : testing::list_dir(dir.path())) {
      EXPECT_TRUE(name == "export.asc" || name == "data" || name == "index.cgi" || name == "count.cgi")
          << name;
    }

    const std::string op = failed.substr(0, failed.find(' '));
    if (op == "current_directory") {
      // Without a working directory there is no board: told, and nothing touched.
      EXPECT_EQ(run.status, kExitCannotRead);
      EXPECT_NE(run.out.find(console_text(Text::kNoWorkDir, ConsoleEncoding::kCp949)), std::string::npos)
          << run.out;
      EXPECT_EQ(exported, original);
      EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"export.asc"});
      continue;
    }
    if (op == "entry_exists") {
      // A failed query counts as absent, which in a fresh board directory is
      // the truth: the run goes on as if nothing had failed.
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, clean.out);
      EXPECT_EQ(exported, normalised);
      continue;
    }

    const fs::path export_path = dir / "export.asc";
    const bool rewrite_reported = says(run.out, Text::kNotRewritten, export_path) ||
                                  says(run.out, Text::kNotFlushed, export_path);
    const bool load_reported = says(run.out, Text::kNotReadToEnd, export_path) ||
                               says(run.out, Text::kCannotOpen, export_path);
    EXPECT_TRUE(run.status != 0 || rewrite_reported) << run.out;
    if (run.status == 0) {
      // The board is complete; only the rewrite went wrong, and the run said so.
      EXPECT_EQ(exported, says(run.out, Text::kNotFlushed, export_path) ? normalised : original);
    } else if (load_reported) {
      EXPECT_EQ(run.status, kExitCannotRead);
      EXPECT_FALSE(fs::exists(dir / "index.cgi"));
    } else {
      // A board file or an article file failed: told, and the status is -1.
      EXPECT_EQ(run.status, -1);
      EXPECT_TRUE(tells_of_an_output_file(run.out)) << run.out;
      EXPECT_EQ(exported, normalised);
    }
  }
}

}  // namespace
}  // namespace tolmere
