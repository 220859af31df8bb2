// Every call of the file-system seam in a whole conversion refused in turn:
// whichever fails, the export is the original or its complete rewrite, the
// board is the old one or the complete new one, and the first failure that
// changed the outcome is reported to the user, never taken for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board/kept_file.h"
#include "board/run_journal.h"
#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/held_file_system.h"
#include "support/killed_run.h"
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
  ExitStatus status = ExitStatus::kSucceeded;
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
  if (exported == original && run.status == ExitStatus::kSucceeded) {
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
                                                 {(dir / "count.cgi").string(),
                                                  fixture_text(Text::kReasonIo, ConsoleEncoding::kCp949)})) !=
                           std::string::npos);
  EXPECT_TRUE(is_old || is_new || left_behind) << run.out;
  switch (run.status) {
    case ExitStatus::kSucceeded:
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
                  says(run.out, Text::kNotSynced) || says(run.out, Text::kUndoNotRecorded))
          << run.out;
      if (says(run.out, Text::kUndoNotRecorded)) {
        EXPECT_TRUE(is_new) << run.out;
      }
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
  // back failed, or the new board is in place: then the undo record and the
  // two old board files it keeps.
  for (const std::string& name : list_dir(dir.path())) {
    const bool known = name == "export.asc" || name == "data" || name == "index.cgi" || name == "count.cgi" ||
                       name == ".tolmere.lock" || name == ".tolmere";
    EXPECT_TRUE(known || (left_behind && is_replacement_name(name))) << name;
  }
  // A journal left (its removal refused) is one the next run can read.
  if (fs::exists(dir / ".tolmere/journal")) {
    RunJournal journal;
    EXPECT_EQ(parse_journal(read_file(dir / ".tolmere/journal").value_or(""), journal),
              JournalOutcome::kWhole);
  }
  if (fs::exists(dir / ".tolmere") && !left_behind) {
    std::vector<std::string> hidden = list_dir(dir / ".tolmere");
    std::erase(hidden, "journal");
    if (is_new && !says(run.out, Text::kUndoNotRecorded)) {
      const auto kept = std::erase_if(hidden, [](const std::string& name) {
        return is_kept_name(name, "index.cgi") || is_kept_name(name, "count.cgi");
      });
      EXPECT_EQ(kept, 2u);
      EXPECT_EQ(hidden, std::vector<std::string>{"undo"});
    } else {
      EXPECT_EQ(hidden, std::vector<std::string>{});
    }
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
    ASSERT_EQ(clean.status, ExitStatus::kSucceeded) << clean.out;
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

// An undo of the converted board with each of its calls of the seam refused
// in turn: the board is the old one (undone) or the new one, never a mix,
// a failure is said, and the next undo, unhindered, finishes the work.
TEST_F(FaultSweep, EveryRefusedCallOfAnUndoLeavesTheOldOrTheNewBoard) {
  const auto undo_with_failure = [](const TempDir& dir, std::size_t n) {
    FaultyFileSystem files(dir.path());
    files.fail_call(n);
    const testing::InProcessRun done = testing::run_in_process(files, {"--undo"});
    return FaultyRun{done.status, done.out, files.calls()};
  };
  TempDir base_dir;
  ASSERT_EQ(convert_with_failure(base_dir, 0).status, ExitStatus::kSucceeded);
  const FaultyRun base = undo_with_failure(base_dir, 0);
  ASSERT_EQ(base.status, ExitStatus::kSucceeded) << base.out;
  ASSERT_EQ(board_of(base_dir), old_board);
  std::printf("calls of the seam in an undo: %zu, each refused in turn\n", base.calls.size());
  std::size_t failed = 0;
  for (std::size_t n = 1; n <= base.calls.size(); ++n) {
    TempDir dir;
    ASSERT_EQ(convert_with_failure(dir, 0).status, ExitStatus::kSucceeded);
    const FaultyRun run = undo_with_failure(dir, n);
    SCOPED_TRACE("call " + std::to_string(n) + ": " + run.calls.at(n - 1));
    // index.cgi and count.cgi are the old pair or the new one; with the new
    // pair every article file of the run is there, with the old one those
    // not removed yet are the next undo's.
    const auto board = board_of(dir);
    const auto pair = [](const std::vector<std::pair<std::string, std::string>>& files) {
      return std::vector<std::pair<std::string, std::string>>(files.begin(), files.begin() + 2);
    };
    EXPECT_TRUE(board == new_board || pair(board) == pair(old_board)) << run.out;
    for (auto file = old_board.begin() + 2; file != old_board.end(); ++file) {
      EXPECT_NE(std::find(board.begin(), board.end(), *file), board.end()) << file->first;
    }
    switch (run.status) {
      case ExitStatus::kSucceeded:
        EXPECT_EQ(board, old_board);
        break;
      case ExitStatus::kNotConverted:  // a look refused: taken for a change, nothing done
        EXPECT_EQ(board, new_board);
        EXPECT_TRUE(says(run.out, Text::kUndoRefused) || says(run.out, Text::kUndoUnreadable) ||
                    says(run.out, Text::kCannotLock) || says(run.out, Text::kNoWorkDir) ||
                    says(run.out, Text::kJournalUnreadable))
            << run.out;
        break;
      case ExitStatus::kFailed:
        ++failed;
        EXPECT_TRUE(says(run.out, Text::kUndoFailed)) << run.out;
        break;
      default:
        ADD_FAILURE() << run.out;
    }
    // Only a flush after the record's removal can fail with no record left.
    const bool recorded = fs::exists(dir / ".tolmere" / "undo");
    const testing::InProcessRun next = testing::run_in(dir.path(), {"--undo"});
    if (!recorded) {
      EXPECT_EQ(next.status, ExitStatus::kNotConverted) << next.out;
    } else {
      EXPECT_EQ(next.status, ExitStatus::kSucceeded) << next.out;
    }
    EXPECT_EQ(board_of(dir), old_board);
    EXPECT_EQ(list_dir(dir / ".tolmere"), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "export.asc"), normalised);
  }
  EXPECT_GE(failed, 5u);  // the marked record, the renames, the removals, the flushes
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
  std::vector<std::string> keys;
  for (const std::string& call : base.calls) {
    const std::size_t space = call.find(' ');
    keys.push_back(
        testing::call_key(call.substr(0, space), fs::path(call.substr(space + 1)), base_dir.path()));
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
    const FaultyRun run = convert_with_holder(
        dir, refuse_index_rename,
        testing::nth_calls(
            [&](Op held_op, const fs::path& held_path) {
              return testing::call_key(op_name(held_op), held_path, dir.path()) == keys[n];
            },
            static_cast<int>(earlier), 3),  // the call and its first two retries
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

// An undo meets a holder of each file it renames or removes in turn (the
// board files put back, the kept files, the run's article files, the
// record): each is waited out, and the board is the old one exactly.
TEST_F(FaultSweep, EveryCallOfAnUndoWaitsOutAHolder) {
  TempDir base_dir;
  ASSERT_EQ(convert_with_failure(base_dir, 0).status, ExitStatus::kSucceeded);
  FaultyFileSystem base_files(base_dir.path());
  ASSERT_EQ(testing::run_in_process(base_files, {"--undo"}).status, ExitStatus::kSucceeded);
  std::vector<std::string> keys;
  for (const std::string& call : base_files.calls()) {
    const std::size_t space = call.find(' ');
    keys.push_back(
        testing::call_key(call.substr(0, space), fs::path(call.substr(space + 1)), base_dir.path()));
  }
  std::size_t held_calls = 0;
  for (std::size_t n = 0; n < keys.size(); ++n) {
    if (!keys[n].starts_with("rename ") && !keys[n].starts_with("remove ")) continue;
    const auto earlier = std::count(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys[n]);
    SCOPED_TRACE("held: " + keys[n]);
    ++held_calls;
    TempDir dir;
    ASSERT_EQ(convert_with_failure(dir, 0).status, ExitStatus::kSucceeded);
    FaultyFileSystem files(dir.path());
    testing::HeldFileSystem held(files);
    held.hold(testing::nth_calls(
                  [&](Op held_op, const fs::path& held_path) {
                    return testing::call_key(op_name(held_op), held_path, dir.path()) == keys[n];
                  },
                  static_cast<int>(earlier), 3),  // the call and its first two retries
              -1);
    std::vector<std::chrono::milliseconds> slept;
    WaitingFileSystem waiting(held, testing::held_files_policy(slept));
    const testing::InProcessRun run = testing::run_in_process(waiting, {"--undo"});
    EXPECT_EQ(run.status, ExitStatus::kSucceeded) << run.out;
    EXPECT_EQ(board_of(dir), old_board);
    EXPECT_EQ(list_dir(dir / ".tolmere"), std::vector<std::string>{});
    EXPECT_EQ(slept,
              (std::vector<std::chrono::milliseconds>{
                  std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(4)}));
  }
  EXPECT_GE(held_calls, 5u);  // the two board files, the kept files, an article file, the record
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

#ifndef _WIN32
// Every call of the seam in the recovery of a killed run refused in turn,
// for a run killed before its renames (rolled back) and one killed between
// them (completed): index.cgi and count.cgi stay a pair, old or new; the
// journal, where the recovery did not finish, stays whole for the next try,
// and that try leaves the tree of an uninterrupted run.
TEST(FaultSweepOfRecovery, EveryRefusedCallLeavesAPairAndAJournalForTheNextTry) {
  const auto lay_out = [](const TempDir& dir) {
    fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
    testing::lay_out_earlier_board(dir.path());
  };
  const auto convert = [](const TempDir& dir, FaultyFileSystem& files) {
    return testing::run_in_process(files, {(dir / "export.asc").string()});
  };
  TempDir once_dir;
  lay_out(once_dir);
  FaultyFileSystem once_files(once_dir.path());
  ASSERT_EQ(convert(once_dir, once_files).status, ExitStatus::kSucceeded);
  const std::vector<std::string> once = testing::settled_tree_of(once_dir.path());
  const std::string new_index = read_file(once_dir / "index.cgi").value();
  const std::string new_count = read_file(once_dir / "count.cgi").value();
  // A run that the next one completes leaves its undo record, so that the
  // same export is refused then: the tree of one whole run either way.

  struct Kill {
    const char* name;
    Op op;
    const char* file;
    ExitStatus next;  // how the next run ends once the recovery is made
  };
  // Completed by the recovery, the killed run's board refuses the same
  // export again; rolled back, the next run converts it.
  const Kill kills[] = {{"before the flush", Op::kSyncFileSystem, "", ExitStatus::kSucceeded},
                        {"between the renames", Op::kRename, "index.cgi", ExitStatus::kNotConverted}};
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.name);
    const auto killed = [&](const TempDir& dir) {
      lay_out(dir);
      return testing::run_killed_before(
          dir.path(), {(dir / "export.asc").string()},
          [&](const FaultyFileSystem&, Op op, const fs::path& path) {
            return op == kill.op && (*kill.file == '\0' || path.filename().string() == kill.file);
          });
    };
    // The calls of the recovery: from the lock to the first read of the export.
    TempDir base;
    ASSERT_TRUE(killed(base));
    FaultyFileSystem base_files(base.path());
    ASSERT_EQ(convert(base, base_files).status, kill.next);
    const std::vector<std::string>& calls = base_files.calls();
    const auto lock = std::find(calls.begin(), calls.end(), "lock_board hold " + base.path().string());
    const auto read = std::find(lock, calls.end(), "read " + (base / "export.asc").string());
    ASSERT_NE(read, calls.end());
    const std::size_t first = static_cast<std::size_t>(lock - calls.begin()) + 2;
    const std::size_t last = static_cast<std::size_t>(read - calls.begin());
    ASSERT_GT(last, first + 8);
    for (std::size_t n = first; n <= last; ++n) {
      SCOPED_TRACE("refused: " + calls[n - 1]);
      TempDir dir;
      ASSERT_TRUE(killed(dir));
      const std::vector<std::string> left = testing::tree_of(dir.path());
      FaultyFileSystem files(dir.path());
      files.fail_call(n);
      const testing::InProcessRun run = convert(dir, files);
      const std::string index = read_file(dir / "index.cgi").value_or("<missing>");
      const std::string count = read_file(dir / "count.cgi").value_or("<missing>");
      // Recovered, the board is the tree of one whole run: the killed run
      // completed (the export then refused), or taken back (completing
      // refused, the old pair back) and converted.
      const bool recovered =
          run.status == ExitStatus::kSucceeded ||
          (run.status == ExitStatus::kNotConverted && says(run.out, Text::kAlreadyConverted));
      if (recovered) {
        EXPECT_EQ(testing::settled_tree_of(dir.path()), once) << run.out;
        continue;
      }
      // A journal that could not be read leaves nothing known to act on:
      // all stays as the kill left it.
      EXPECT_TRUE((index == testing::kEarlierIndex && count == testing::kEarlierCount) ||
                  (index == new_index && count == new_count) || testing::tree_of(dir.path()) == left)
          << run.out;
      RunJournal journal;
      EXPECT_EQ(parse_journal(read_file(dir / ".tolmere" / "journal").value_or(""), journal),
                JournalOutcome::kWhole)
          << run.out;
      FaultyFileSystem again(dir.path());
      EXPECT_EQ(convert(dir, again).status, kill.next);
      EXPECT_EQ(testing::settled_tree_of(dir.path()), once);
    }
  }
}

// The recovery of a run killed before its renames meets a holder of each
// file it removes in turn: each is waited out, and the next run leaves the
// tree of one whole run.
TEST(FaultSweepOfRecovery, EveryRemovalWaitsOutAHolder) {
  const auto killed = [](const TempDir& dir) {
    fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
    testing::lay_out_earlier_board(dir.path());
    return testing::run_killed_before(
        dir.path(), {(dir / "export.asc").string()},
        [](const FaultyFileSystem&, Op op, const fs::path&) { return op == Op::kSyncFileSystem; });
  };
  TempDir once_dir;
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", once_dir / "export.asc");
  testing::lay_out_earlier_board(once_dir.path());
  FaultyFileSystem once_files(once_dir.path());
  ASSERT_EQ(testing::run_in_process(once_files, {(once_dir / "export.asc").string()}).status,
            ExitStatus::kSucceeded);
  const std::vector<std::string> once = testing::settled_tree_of(once_dir.path());

  TempDir base;
  ASSERT_TRUE(killed(base));
  FaultyFileSystem base_files(base.path());
  ASSERT_EQ(testing::run_in_process(base_files, {(base / "export.asc").string()}).status,
            ExitStatus::kSucceeded);
  const std::vector<std::string>& calls = base_files.calls();
  const auto lock = std::find(calls.begin(), calls.end(), "lock_board hold " + base.path().string());
  const auto read = std::find(lock, calls.end(), "read " + (base / "export.asc").string());
  ASSERT_NE(read, calls.end());
  std::vector<std::string> keys;
  for (const std::string& call : calls) {
    const std::size_t space = call.find(' ');
    keys.push_back(testing::call_key(call.substr(0, space), fs::path(call.substr(space + 1)), base.path()));
  }
  std::size_t held_calls = 0;
  for (std::size_t n = static_cast<std::size_t>(lock - calls.begin());
       n < static_cast<std::size_t>(read - calls.begin()); ++n) {
    if (!keys[n].starts_with("remove ")) continue;
    const auto earlier = std::count(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys[n]);
    SCOPED_TRACE("held: " + keys[n]);
    ++held_calls;
    TempDir dir;
    ASSERT_TRUE(killed(dir));
    FaultyFileSystem files(dir.path());
    testing::HeldFileSystem held(files);
    held.hold(testing::nth_calls(
                  [&](Op held_op, const fs::path& held_path) {
                    return testing::call_key(op_name(held_op), held_path, dir.path()) == keys[n];
                  },
                  static_cast<int>(earlier), 3),
              -1);
    std::vector<std::chrono::milliseconds> slept;
    WaitingFileSystem waiting(held, testing::held_files_policy(slept));
    const testing::InProcessRun run = testing::run_in_process(waiting, {(dir / "export.asc").string()});
    EXPECT_EQ(run.status, ExitStatus::kSucceeded) << run.out;
    EXPECT_EQ(testing::settled_tree_of(dir.path()), once);
    EXPECT_EQ(slept.size(), 3u);
  }
  EXPECT_GE(held_calls, 3u);  // article files, temporary files and the journal
}
#endif

}  // namespace
}  // namespace tolmere
