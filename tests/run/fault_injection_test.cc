// Every call of the file-system seam in a whole conversion refused in turn:
// whichever fails, the export is the original or its complete rewrite, the
// board is the old one or the complete new one, and a failure that changed
// the outcome is reported to the user, never taken for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/held_file_system.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::fixture_text;
using testing::list_dir;
using testing::Op;
using testing::op_name;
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

// The same run with another program holding files: the calls for which
// `which` says true are refused as held, `times` times each run (negative:
// for good), and waited out; every delay is kept in `slept`.
FaultyRun convert_with_holder(const TempDir& dir, FaultyFileSystem::Rule also,
                              testing::HeldFileSystem::Which which, int times,
                              std::vector<std::chrono::milliseconds>& slept) {
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
  testing::lay_out_earlier_board(dir.path());
  FaultyFileSystem files(dir.path());
  if (also) files.fail_when(also);
  testing::HeldFileSystem held(files);
  held.hold(std::move(which), times);
  WaitingFileSystem waiting(held, testing::held_files_policy(slept));
  const testing::InProcessRun done = testing::run_in_process(waiting, {(dir / "export.asc").string()});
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
      (double_fault && run.out.find(fixture_text(Text::kNotReplaced, ConsoleEncoding::kCp949,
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

// index.cgi cannot be renamed in place: the run undoes what it did.
bool refuse_index_rename(Op op, const fs::path& path) {
  return op == Op::kRename && path.filename() == "index.cgi";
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
  TempDir base_dir;
  const FaultyRun base = convert_with_failure(base_dir, 0, refuse_index_rename);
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
    const FaultyRun run = convert_with_failure(dir, n, refuse_index_rename);
    const std::string& refused = run.calls.at(n - 1);
    SCOPED_TRACE("call " + std::to_string(n) + ": " + refused);
    if (refused.starts_with("remove")) ++removes;
    EXPECT_EQ(run.status, ExitStatus::kFailed);
    check_outcome(dir, run, original, normalised, old_board, new_board, true);
  }
  EXPECT_GE(removes, 3u);  // two temporary files and an article file at least
}

// The undoing meets a holder of each file it renames or removes in turn (the
// count.cgi put back, the temporary files, the run's article files): each
// is waited out, and the board is the old one exactly, nothing left beside.
TEST_F(FaultSweep, EveryCallWhileUndoingWaitsOutAHolder) {
  TempDir base_dir;
  const FaultyRun base = convert_with_failure(base_dir, 0, refuse_index_rename);
  ASSERT_EQ(base.status, ExitStatus::kFailed);
  std::size_t undo_start = 0;
  for (std::size_t i = 0; i < base.calls.size(); ++i) {
    if (base.calls[i].starts_with("rename") && base.calls[i].ends_with("index.cgi")) undo_start = i + 1;
  }
  ASSERT_GT(undo_start, 0u);
  // A call as the same call of another run in another directory names it:
  // its operation and its path in the board directory, every temporary name
  // alike.
  const auto key = [](const std::string& op, const fs::path& path, const fs::path& root) {
    fs::path relative = path.lexically_relative(root);
    if (is_replacement_name(relative.filename().string())) relative.replace_filename("<temporary>");
    return op + " " + relative.generic_string();
  };
  std::vector<std::string> keys;
  for (const std::string& call : base.calls) {
    const std::size_t space = call.find(' ');
    keys.push_back(key(call.substr(0, space), fs::path(call.substr(space + 1)), base_dir.path()));
  }
  std::size_t held_calls = 0;
  for (std::size_t n = undo_start; n < base.calls.size(); ++n) {
    if (!keys[n].starts_with("rename ") && !keys[n].starts_with("remove ")) continue;
    // This call is the how-manieth of its kind: the earlier ones pass.
    const auto earlier = std::count(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys[n]);
    SCOPED_TRACE("held: " + keys[n]);
    ++held_calls;
    TempDir dir;
    std::vector<std::chrono::milliseconds> slept;
    std::ptrdiff_t seen = 0;
    const FaultyRun run = convert_with_holder(
        dir, refuse_index_rename,
        [&](Op held_op, const fs::path& held_path) {
          if (key(op_name(held_op), held_path, dir.path()) != keys[n]) return false;
          const std::ptrdiff_t nth = seen++;
          return nth >= earlier && nth < earlier + 3;  // the call and its first two retries
        },
        -1, slept);
    EXPECT_EQ(run.status, ExitStatus::kFailed);
    EXPECT_TRUE(says(run.out, Text::kBoardKept)) << run.out;
    EXPECT_EQ(board_of(dir), old_board);
    EXPECT_EQ(slept,
              (std::vector<std::chrono::milliseconds>{
                  std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(4)}));
    check_outcome(dir, run, original, normalised, old_board, new_board);
  }
  EXPECT_GE(held_calls, 4u);  // count.cgi put back, two temporary files and an article file at least
}

// The count.cgi put back meets a holder that never lets go: the run gives up
// after its budget and says that the board could not be put back.
TEST_F(FaultSweep, CountRestoreHeldForGoodIsReported) {
  int count_renames = 0;
  TempDir dir;
  std::vector<std::chrono::milliseconds> slept;
  const FaultyRun run = convert_with_holder(
      dir, refuse_index_rename,
      [&](Op op, const fs::path& path) {
        // The first rename to count.cgi puts the new one in place; the next
        // gives the old one back.
        return op == Op::kRename && path.filename() == "count.cgi" && path.parent_path() == dir.path() &&
               ++count_renames > 1;
      },
      -1, slept);
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_TRUE(says(run.out, Text::kBoardNotRestored)) << run.out;
  EXPECT_FALSE(says(run.out, Text::kBoardKept)) << run.out;
  std::chrono::milliseconds waited{0};
  for (auto delay : slept) waited += delay;
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  EXPECT_LT(waited, std::chrono::milliseconds(2300));
}

}  // namespace
}  // namespace tolmere
