#include "board/journal_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

std::unique_ptr<Directory> open_board(const TempDir& dir) {
  return host_file_system().open_directory(dir.path()).handle;
}

TEST(JournalWriter, StartsWithHeaderAndStageOnTheDiskAndReadsBackWhole) {
  TempDir dir;
  std::unique_ptr<Directory> board = open_board(dir);
  ASSERT_TRUE(board);
  HostStatus refused;
  std::unique_ptr<JournalWriter> writer =
      JournalWriter::start(host_file_system(), *board, "0123abcd", refused);
  ASSERT_TRUE(writer);
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir / ".tolmere").permissions() & fs::perms::all, fs::perms::owner_all);
#endif

  JournalRecord temporary;
  temporary.kind = RecordKind::kTemporary;
  temporary.place = TemporaryPlace::kHidden;
  temporary.name = ".tolmere-0000000000000000.tmp";
  ASSERT_TRUE(writer->enter(temporary));
  ASSERT_TRUE(writer->flush());

  RunJournal journal;
  ASSERT_EQ(parse_journal(read_file(dir / ".tolmere/journal").value_or(""), journal), JournalOutcome::kWhole);
  EXPECT_EQ(journal.run, "0123abcd");
  // It names the board directory it belongs to.
  EXPECT_EQ(journal.board, *host_file_system().directory_key(*board));
  EXPECT_EQ(journal.temporaries, (std::vector<JournalTemporary>{{TemporaryPlace::kHidden, temporary.name}}));
#ifndef _WIN32
  // Whatever the umask, no one else may read or write it.
  EXPECT_EQ(fs::status(dir / ".tolmere/journal").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(journal.stage, RunStage::kStarted);

  EXPECT_TRUE(writer->finish());
  EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});
}

TEST(JournalWriter, AJournalAlreadyThereIsLeftForTheRecovery) {
  TempDir dir;
  fs::create_directory(dir / ".tolmere");
  testing::write_file(dir / ".tolmere/journal", "killed run's\n");
  std::unique_ptr<Directory> board = open_board(dir);
  ASSERT_TRUE(board);
  HostStatus refused;
  EXPECT_FALSE(JournalWriter::start(host_file_system(), *board, "0123abcd", refused));
  EXPECT_FALSE(refused.ok());  // the name is taken
  EXPECT_EQ(read_file(dir / ".tolmere/journal"), "killed run's\n");
}

}  // namespace
}  // namespace tolmere
