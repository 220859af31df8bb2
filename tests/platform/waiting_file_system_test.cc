// Waiting out another program that holds a file: the delays, the budget, and
// what is never waited for.
#include "platform/waiting_file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/held_file_system.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::HeldFileSystem;
using testing::Op;
using testing::TempDir;
using testing::write_file;

// A board directory with an index.cgi and a file to put over it.
struct Board {
  Board() {
    write_file(dir / "index.cgi", "old");
    write_file(dir / "new.tmp", "new");
    opened = host_file_system().open_directory(dir.path()).handle;
  }
  TempDir dir;
  std::unique_ptr<Directory> opened;
};

HeldFileSystem::Which renames_of_index() {
  return [](Op op, const fs::path& path) { return op == Op::kRename && path.filename() == "index.cgi"; };
}

TEST(WaitingFileSystem, WaitsOutAHolderWithGrowingDelays) {
  Board board;
  HeldFileSystem held(host_file_system());
  held.hold(renames_of_index(), 5);
  std::vector<milliseconds> slept;
  WaitingFileSystem files(held, testing::held_files_policy(slept));
  EXPECT_TRUE(files.rename_over(*board.opened, "new.tmp", *board.opened, "index.cgi"));
  EXPECT_EQ(testing::read_file(board.dir / "index.cgi"), "new");
  EXPECT_EQ(slept, (std::vector<milliseconds>{milliseconds(1), milliseconds(2), milliseconds(4),
                                              milliseconds(8), milliseconds(16)}));
  EXPECT_EQ(held.refused().size(), 5u);
}

TEST(WaitingFileSystem, GivesUpAfterAboutTwoSecondsWithTheHoldersCode) {
  Board board;
  HeldFileSystem held(host_file_system());
  held.hold(renames_of_index(), -1);
  std::vector<milliseconds> slept;
  WaitingFileSystem files(held, testing::held_files_policy(slept));
  const HostStatus renamed = files.rename_over(*board.opened, "new.tmp", *board.opened, "index.cgi");
  EXPECT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), testing::kHeldError);
  EXPECT_EQ(testing::read_file(board.dir / "index.cgi"), "old");
  const std::vector<milliseconds> expected{
      milliseconds(1),   milliseconds(2),   milliseconds(4),   milliseconds(8),   milliseconds(16),
      milliseconds(32),  milliseconds(64),  milliseconds(128), milliseconds(250), milliseconds(250),
      milliseconds(250), milliseconds(250), milliseconds(250), milliseconds(250), milliseconds(250)};
  EXPECT_EQ(slept, expected);  // 2,005 ms in all
  EXPECT_EQ(held.refused().size(), expected.size() + 1);
}

// A rename is weighed as the replacement of its target, every other call by
// the file it names: a read-only target, whose attribute the host clears
// for the rename, can be held, while a read-only file refuses its removal.
TEST(WaitingFileSystem, ARenameIsWeighedAsAReplacement) {
  Board board;
  HeldFileSystem held(host_file_system());
  held.hold([](Op, const fs::path& path) { return path.filename() == "index.cgi"; }, 2);
  std::vector<milliseconds> slept;
  WaitPolicy policy = testing::held_files_policy(slept);
  policy.held = [](const HostStatus&, const fs::path&) { return false; };
  WaitingFileSystem files(held, policy);
  EXPECT_TRUE(files.rename_over(*board.opened, "new.tmp", *board.opened, "index.cgi"));
  EXPECT_EQ(slept, (std::vector<milliseconds>{milliseconds(1), milliseconds(2)}));
  held.hold([](Op, const fs::path& path) { return path.filename() == "index.cgi"; }, 2);
  EXPECT_EQ(files.remove(*board.opened, "index.cgi").error(), testing::kHeldError);
  EXPECT_EQ(slept.size(), 2u);
}

// Every call on a named file waits, each with a budget of its own.
TEST(WaitingFileSystem, EveryCallOnANamedFileWaits) {
  Board board;
  HeldFileSystem held(host_file_system());
  held.hold([](Op, const fs::path&) { return true; }, -1);
  std::vector<milliseconds> slept;
  WaitingFileSystem files(held, testing::held_files_policy(slept));
  Directory& dir = *board.opened;
  for (int call = 0; call < 5; ++call) {
    slept.clear();
    bool failed = false;
    switch (call) {
      case 0:
        failed = !files.open_read(dir, "index.cgi");
        break;
      case 1:
        failed = files.create_exclusive(dir, "other").outcome == CreateOutcome::kFailed;
        break;
      case 2:
        failed = !files.rename_over(dir, "new.tmp", dir, "index.cgi");
        break;
      case 3:
        failed = !files.link_entry(dir, "index.cgi", dir, "kept");
        break;
      case 4:
        failed = !files.remove(dir, "index.cgi");
        break;
    }
    EXPECT_TRUE(failed) << call;
    EXPECT_EQ(slept.size(), 15u) << call;
  }
}

TEST(WaitingFileSystem, OtherFailuresAreReturnedAtOnce) {
  Board board;
  testing::FaultyFileSystem faulty(std::nullopt);
  faulty.fail_every(Op::kRename);
  std::vector<milliseconds> slept;
  WaitingFileSystem files(faulty, testing::held_files_policy(slept));
  EXPECT_FALSE(files.rename_over(*board.opened, "new.tmp", *board.opened, "index.cgi"));
  EXPECT_TRUE(slept.empty());
  EXPECT_EQ(faulty.calls().size(), 1u);
  // A name that is taken is no failure to wait out: another name is tried.
  EXPECT_EQ(files.create_exclusive(*board.opened, "index.cgi").outcome, CreateOutcome::kNameTaken);
  EXPECT_TRUE(slept.empty());
}

TEST(WaitingFileSystem, AHeldLockIsRefusedAtOnce) {
  Board board;
  std::vector<milliseconds> slept;
  WaitingFileSystem files(host_file_system(), testing::held_files_policy(slept));
  LockResult first = files.lock_board(*board.opened, LockMode::kHold);
  ASSERT_EQ(first.outcome, LockOutcome::kLocked);
  EXPECT_EQ(files.lock_board(*board.opened, LockMode::kHold).outcome, LockOutcome::kHeld);
  EXPECT_TRUE(slept.empty());
}

}  // namespace
}  // namespace tolmere
