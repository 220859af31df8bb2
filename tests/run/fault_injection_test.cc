// Every call of the file-system seam in a whole conversion refused in turn:
// whichever fails, the export is the original or its complete rewrite, the
// board is the old one or the complete new one, and a failure that changed
// the outcome is reported to the user, never taken for success.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::list_dir;
using testing::Op;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

struct FaultyRun {
  ExitStatus status = ExitStatus::kConverted;
  std::string out;
  std::vector<std::string> calls;
};

// Converts a copy of the twelve-line example in a board directory that holds
// an earlier board, with the n-th call of the seam refused (0: none) and,
// when `also` is given, every call for which it says true.
FaultyRun convert_with_failure(const TempDir& dir, std::size_t n, FaultyFileSystem::Rule also = nullptr) {
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
  testing::lay_out_earlier_board(dir.path());
  FaultyFileSystem files(dir.path());
  files.fail_call(n);
  if (also) files.fail_when(also);
  const testing::InProcessRun done = testing::run_in_process(files, {(dir / "export.asc").string()});
  FaultyRun run;
  run.status = done.status;
  run.out = done.out;
  run.calls = files.calls();
  return run;
}

// Whether some line of `out` is `text`, whatever its argument.
bool says(const std::string& out, Text text) { return testing::lines_starting_as(out, text) > 0; }

// A board directory's files, by name relative to it.
std::vector<std::pair<std::string, std::string>> board_of(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"index.cgi", "count.cgi"}) {
    files.emplace_back(name, read_file(dir / name).value_or("<missing>"));
  }
  for (const std::string& name : list_dir(dir / "data")) {
    files.emplace_back("data/" + name, read_file(dir / "data" / name).value_or("<unreadable>"));
  }
  return files;
}

// The invariant of every run, however it went.
void check_outcome(const TempDir& dir, const FaultyRun& run, const std::string& original,
                   const std::string& normalised,
                   const std::vector<std::pair<std::string, std::string>>& old_board,
                   const std::vector<std::pair<std::string, std::string>>& new_board,
                   bool double_fault = false) {
  const std::string exported = read_file(dir / "export.asc").value_or("<lost>");
  EXPECT_TRUE(exported == original || exported == normalised) << exported;
  if (exported == original && run.status == ExitStatus::kConverted) {
    EXPECT_TRUE(says(run.out, Text::kNotRewritten)) << run.out;
  }

  const auto board = board_of(dir);
  const bool is_old = board == old_board;
  const bool is_new = board == new_board;
  // With two refusals the undoing itself can fail: a file of this run left
  // behind, or count.cgi not given back. That is reported, never taken for success.
  const bool left_behind =
      says(run.out, Text::kNotRemoved) || says(run.out, Text::kBoardNotRestored) ||
      (double_fault && run.out.find(console_text(Text::kNotReplaced, ConsoleEncoding::kCp949,
                                                 (dir / "count.cgi").string())) != std::string::npos);
  EXPECT_TRUE(is_old || is_new || left_behind) << run.out;
  switch (run.status) {
    case ExitStatus::kConverted:
      EXPECT_TRUE(is_new) << run.out;
      break;
    case ExitStatus::kNotConverted:
      // Refused, or the export could not be read: nothing was touched.
      EXPECT_TRUE(is_old) << run.out;
      EXPECT_EQ(exported, original);
      break;
    case ExitStatus::kFailed:
      // The old board kept and said so, or the new one in place but not
      // confirmed on the disk, and said so.
      EXPECT_TRUE(says(run.out, Text::kBoardKept) || says(run.out, Text::kBoardNotRestored) ||
                  says(run.out, Text::kNotSynced))
          << run.out;
      if (says(run.out, Text::kBoardKept)) {
        EXPECT_TRUE(is_old || left_behind) << run.out;
      }
      break;
    case ExitStatus::kUsage:
      ADD_FAILURE() << "a wrong command line";
      break;
    case ExitStatus::kInterrupted:
      ADD_FAILURE() << "an interrupt nobody made";
      break;
  }
  // Nothing beside the board's own files and the run's lock file and hidden
  // directory, unless the failure to remove it was reported; the hidden
  // directory holds nothing once the run is over, unless putting count.cgi
  // back failed.
  for (const std::string& name : list_dir(dir.path())) {
    const bool known = name == "export.asc" || name == "data" || name == "index.cgi" || name == "count.cgi" ||
                       name == ".tolmere.lock" || name == ".tolmere";
    EXPECT_TRUE(known || (left_behind && is_replacement_name(name))) << name;
  }
  if (fs::exists(dir / ".tolmere") && !left_behind) {
    EXPECT_EQ(list_dir(dir / ".tolmere"), std::vector<std::string>{});
  }
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    const FaultyRun clean = convert_with_failure(clean_dir, 0);
    ASSERT_EQ(clean.status, ExitStatus::kConverted) << clean.out;
    clean_calls = clean.calls;
    original = read_file(fs::path(TOLMERE_FIXTURES) / "overview.asc").value();
    normalised = read_file(clean_dir / "export.asc").value();
    ASSERT_NE(original, normalised);
    new_board = board_of(clean_dir);
    TempDir untouched;
    convert_with_failure(untouched, 0, [](Op op, const fs::path&) { return op == Op::kCurrentDirectory; });
    old_board = board_of(untouched);
    ASSERT_NE(old_board, new_board);
  }

  TempDir clean_dir;
  std::vector<std::string> clean_calls;
  std::string original;
  std::string normalised;
  std::vector<std::pair<std::string, std::string>> old_board;
  std::vector<std::pair<std::string, std::string>> new_board;
};

TEST_F(FaultSweep, EveryRefusedCallLeavesTheExportAndTheBoardWhole) {
  const std::size_t operations = clean_calls.size();
  ASSERT_GT(operations, 20u);
  std::printf("calls of the seam in a whole conversion: %llu, each refused in turn\n",
              static_cast<unsigned long long>(operations));
  for (std::size_t n = 1; n <= operations; ++n) {
    TempDir dir;
    const FaultyRun run = convert_with_failure(dir, n);
    SCOPED_TRACE("call " + std::to_string(n) + ": " + run.calls.at(n - 1));
    check_outcome(dir, run, original, normalised, old_board, new_board);
  }
}

// The same over the undoing of a failed writing pass: index.cgi cannot be
// renamed in place, so count.cgi is given back, the temporary files and the
// run's article files are removed, and each of those calls is refused in
// turn as well.
TEST_F(FaultSweep, EveryRefusedCallWhileUndoingIsReported) {
  const FaultyFileSystem::Rule no_index = [](Op op, const fs::path& path) {
    return op == Op::kRename && path.filename() == "index.cgi";
  };
  TempDir base_dir;
  const FaultyRun base = convert_with_failure(base_dir, 0, no_index);
  ASSERT_EQ(base.status, ExitStatus::kFailed);
  ASSERT_EQ(board_of(base_dir), old_board);
  std::size_t undo_start = 0;
  for (std::size_t i = 0; i < base.calls.size(); ++i) {
    if (base.calls[i].starts_with("rename") && base.calls[i].ends_with("index.cgi")) undo_start = i + 1;
  }
  ASSERT_GT(undo_start, 0u);
  std::size_t removes = 0;
  for (std::size_t n = undo_start + 1; n <= base.calls.size(); ++n) {
    TempDir dir;
    const FaultyRun run = convert_with_failure(dir, n, no_index);
    const std::string& refused = run.calls.at(n - 1);
    SCOPED_TRACE("call " + std::to_string(n) + ": " + refused);
    if (refused.starts_with("remove")) ++removes;
    EXPECT_EQ(run.status, ExitStatus::kFailed);
    check_outcome(dir, run, original, normalised, old_board, new_board, true);
  }
  EXPECT_GE(removes, 3u);  // two temporary files and an article file at least
}

}  // namespace
}  // namespace tolmere
