// A failed allocation at any step ends the run like any other failure: one
// line, nothing lost (status 1 before the first change, the making of `data`
// or the export's rewrite; the old board kept with the failure status after
// it; the new board when it was in place already), never an abort. Every
// allocation of a whole run fails in turn, once or from then on until the run
// frees its reserve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "memory/failing_allocator.h"
#include "run/run.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::Shortage;
using testing::TempDir;
namespace fs = std::filesystem;

// "메모리가 모자라 변환하지 못했습니다: 게시판 파일은 원래대로 남아 있습니다."
const std::string kOutOfMemoryLine =
    "\xb8\xde\xb8\xf0\xb8\xae\xb0\xa1 \xb8\xf0\xc0\xda\xb6\xf3 \xba\xaf\xc8\xaf\xc7\xcf\xc1\xf6 \xb8\xf8"
    "\xc7\xdf\xbd\xc0\xb4\xcf\xb4\xd9: \xb0\xd4\xbd\xc3\xc6\xc7 \xc6\xc4\xc0\xcf\xc0\xba \xbf\xf8\xb7\xa1"
    "\xb4\xeb\xb7\xce \xb3\xb2\xbe\xc6 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.\n";

// "메모리가 모자라 여기서 멈췄지만, 새 게시판 파일은 이미 제자리에 있습니다."
const std::string kInPlaceLine =
    "\xb8\xde\xb8\xf0\xb8\xae\xb0\xa1 \xb8\xf0\xc0\xda\xb6\xf3 \xbf\xa9\xb1\xe2\xbc\xad \xb8\xd8\xc3\xe8"
    "\xc1\xf6\xb8\xb8, \xbb\xf5 \xb0\xd4\xbd\xc3\xc6\xc7 \xc6\xc4\xc0\xcf\xc0\xba \xc0\xcc\xb9\xcc \xc1"
    "\xa6\xc0\xda\xb8\xae\xbf\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.\n";

std::string wrapped_export() {
  std::string text = "conf.LastNum=12\r\nconf.Title=Memory\r\n";
  for (int n = 1; n <= 12; ++n) {
    const std::string number = std::to_string(n);
    text += number + ".Thread=" + std::to_string(n % 4 == 0 ? n - 1 : 0) + "\r\n";
    text += number + ".Date=1999010" + std::to_string(1 + n % 2) + "120000\r\n";
    text += number + ".Subject=\xb0\xa1 " + number + "\r\n";
    text += number + ".Text=first line!\r\n second%0D%0Aline!\r\n third " + number + "\r\n";
  }
  return text;
}

void lay_out(const TempDir& dir) {
  testing::write_file(dir / "export.asc", wrapped_export());
  testing::lay_out_earlier_board(dir.path());
}

using Tree = testing::BoardAndExport;

Tree tree_of(const TempDir& dir) { return testing::board_and_export(dir.path()); }

struct MemoryRun {
  ExitStatus status = ExitStatus::kSucceeded;
  std::string out;
  std::uint64_t allocations = 0;
  bool refused = false;
};

// Converts in `dir` (the export given by its path) with the n-th allocation
// of the run refused as `shortage` says (0: none).
MemoryRun run_short_of_memory(const TempDir& dir, std::uint64_t n, Shortage shortage,
                              const std::vector<std::string>& arguments) {
  testing::RootedFileSystem files(dir.path());
  testing::StringConsole out;
  testing::StringConsole err;
  MemoryRun run;
  testing::arm_allocation_failure(n, shortage);
  run.status = run_conversion(arguments, files, out, err);
  run.allocations = testing::disarm_allocation_failure();
  run.refused = testing::allocation_refused();
  run.out = out.bytes();
  return run;
}

class OutOfMemory : public ::testing::TestWithParam<Shortage> {};

TEST_P(OutOfMemory, AtAnyAllocationTheBoardIsOldOrNewAndOneLineSaysWhich) {
  TempDir reference;
  lay_out(reference);
  const Tree old_tree = tree_of(reference);
  const std::vector<std::string> arguments = {(reference / "export.asc").string()};
  const MemoryRun whole = run_short_of_memory(reference, 0, GetParam(), arguments);
  ASSERT_EQ(whole.status, ExitStatus::kSucceeded) << whole.out;
  const Tree new_tree = tree_of(reference);
  ASSERT_NE(new_tree.exported, old_tree.exported);
  ASSERT_GT(whole.allocations, 100u);

  // Every allocation under the sanitizers' budget, a spread of them otherwise.
  const std::uint64_t step = std::max<std::uint64_t>(1, whole.allocations / 400);
  int refused_before_any_change = 0;
  int old_board_kept = 0;
  int new_board_in_place = 0;
  for (std::uint64_t n = 1; n <= whole.allocations + 1; n += step) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << whole.allocations);
    TempDir dir;
    lay_out(dir);
    const MemoryRun run = run_short_of_memory(dir, n, GetParam(), {(dir / "export.asc").string()});
    const Tree after = tree_of(dir);
    if (!run.refused) {
      // Past the last allocation: the run went through.
      EXPECT_EQ(run.status, ExitStatus::kSucceeded);
      continue;
    }
    switch (run.status) {
      case ExitStatus::kNotConverted:
        ++refused_before_any_change;
        EXPECT_TRUE(run.out.ends_with(kOutOfMemoryLine)) << run.out;
        EXPECT_EQ(after.board, old_tree.board);
        EXPECT_EQ(after.exported, old_tree.exported);
        break;
      case ExitStatus::kFailed:
        if (run.out.ends_with(kInPlaceLine)) {
          ++new_board_in_place;
          EXPECT_EQ(after.board, new_tree.board);
          // Its undo record is made, by the run itself or by the next,
          // which finds its journal: --undo takes the run back.
          const testing::InProcessRun undone = testing::run_in(dir.path(), {"--undo"});
          EXPECT_EQ(undone.status, ExitStatus::kSucceeded) << undone.out;
          EXPECT_EQ(tree_of(dir).board, old_tree.board);
        } else {
          ++old_board_kept;
          EXPECT_TRUE(run.out.ends_with(kOutOfMemoryLine)) << run.out;
          EXPECT_EQ(after.board, old_tree.board);
        }
        EXPECT_TRUE(after.exported == old_tree.exported || after.exported == new_tree.exported);
        break;
      default:
        // The reserve itself may be the allocation refused: it is not needed
        // to convert.
        EXPECT_EQ(run.status, ExitStatus::kSucceeded) << run.out;
        EXPECT_EQ(after.board, new_tree.board);
        break;
    }
  }
  std::printf("refused before any change: %d, old board kept: %d, new board in place: %d\n",
              refused_before_any_change, old_board_kept, new_board_in_place);
  EXPECT_GT(refused_before_any_change, 0);
  EXPECT_GT(old_board_kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Shortages, OutOfMemory,
                         ::testing::Values(Shortage::kOnce, Shortage::kUntilReserveFreed),
                         [](const ::testing::TestParamInfo<Shortage>& shortage) {
                           return shortage.param == Shortage::kOnce ? "OneAllocation"
                                                                    : "UntilTheReserveIsFreed";
                         });

// Memory that runs out between the two renames, after the new count.cgi
// went into place: the old count.cgi is put back from where it was kept, so
// the pair stays the old one. (The POSIX host allocates nothing there, so
// the failure is raised by the rename of index.cgi itself.)
TEST(OutOfMemoryBetweenRenames, PutsTheOldCountBackAndKeepsTheOldBoard) {
  class ShortAtIndexRename final : public testing::RootedFileSystem {
   public:
    using RootedFileSystem::RootedFileSystem;
    HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                           std::string_view to) override {
      if (to == "index.cgi") throw std::bad_alloc();
      return RootedFileSystem::rename_over(from_dir, from, to_dir, to);
    }
  };
  for (const bool old_board : {true, false}) {
    SCOPED_TRACE(old_board ? "over an old board" : "with no board yet");
    TempDir dir;
    testing::write_file(dir / "export.asc", wrapped_export());
    if (old_board) testing::lay_out_earlier_board(dir.path());
    const Tree before = tree_of(dir);
    ShortAtIndexRename files(dir.path());
    testing::StringConsole out;
    testing::StringConsole err;
    const std::vector<std::string> arguments = {(dir / "export.asc").string()};
    const ExitStatus status = run_conversion(arguments, files, out, err);
    EXPECT_EQ(status, ExitStatus::kFailed);
    EXPECT_TRUE(out.bytes().ends_with(kOutOfMemoryLine)) << out.bytes();
    std::vector<std::string> board = tree_of(dir).board;
    if (!old_board) std::erase(board, "data/");  // made by the run, empty again
    EXPECT_EQ(board, before.board);
    // Nothing of the run is left in its hidden directory: not the old
    // index.cgi it kept, not its journal.
    EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});
  }
}

TEST(OutOfMemoryCheck, DryRunShortOfMemoryChangesNothing) {
  TempDir dir;
  lay_out(dir);
  const Tree before = tree_of(dir);
  const std::vector<std::string> arguments = {"--check", (dir / "export.asc").string()};
  const MemoryRun whole = run_short_of_memory(dir, 0, Shortage::kOnce, arguments);
  ASSERT_EQ(whole.status, ExitStatus::kSucceeded) << whole.out;
  for (std::uint64_t n = 1; n <= whole.allocations; n += std::max<std::uint64_t>(1, whole.allocations / 50)) {
    const MemoryRun run = run_short_of_memory(dir, n, Shortage::kUntilReserveFreed, arguments);
    EXPECT_NE(run.status, ExitStatus::kSucceeded);
    EXPECT_TRUE(run.out.ends_with(kOutOfMemoryLine)) << run.out;
    const Tree after = tree_of(dir);
    EXPECT_EQ(after.board, before.board);
    EXPECT_EQ(after.exported, before.exported);
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

// The built binary under `ulimit -v` too small for the export it reads: one
// line, status 1, nothing changed, no abort. (The sanitizers reserve more
// address space than any such limit allows, so their build skips it.)
TEST(OutOfMemoryBinary, AddressSpaceTooSmallForTheExportRefusesWithOneLine) {
  TempDir dir;
  constexpr std::uint64_t kBody = 48u << 20;
  testing::write_file(dir / "export.asc",
                      "conf.LastNum=1\r\n1.Date=19990101\r\n1.Text=" + std::string(kBody, 'a') + "\r\n");
  testing::write_file(dir / "index.cgi", "<!--EOF-->\n");
  fs::create_directory(dir / "data");
  const Tree before = tree_of(dir);
  const testing::BinaryRun run = testing::run_binary_with_memory_limit(dir.path(), {"export.asc"}, kBody);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, testing::kBanner + kOutOfMemoryLine);
  EXPECT_EQ(run.err, "");
  const Tree after = tree_of(dir);
  EXPECT_EQ(after.board, before.board);
  EXPECT_EQ(after.exported, before.exported);
}

#endif

}  // namespace
}  // namespace tolmere
