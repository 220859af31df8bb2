/*
 * Starts run journals in real temporary board directories and reads `.tolmere/journal` back with
 * parse_journal, so the writer is held to the format the parser accepts. Each test opens the board
 * first and starts the writer on it; records are entered and flushed before the file is read. The
 * tests also fix how a journal begins and ends: a start gives way to a journal already there,
 * finish removes the file, and after leave no new temporary can be made through it.
 */
#include "board/journal_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

std::unique_ptr<Directory> open_board(const TempDir& dir) {
  return host_file_system().open_directory(dir.path()).handle;
}

// Opens `dir` as the board into `board` and starts a run's journal there;
// nothing when either fails.
std::unique_ptr<JournalWriter> start_journal(const TempDir& dir, std::unique_ptr<Directory>& board) {
  // The opened board goes back to the caller, who needs it again for its key and for creating
  // files in it.
  board = open_board(dir);
  if (!board) return nullptr;
  HostStatus refused;
  return JournalWriter::start(host_file_system(), *board, "0123abcd", refused);
}

TEST(JournalWriter, StartsWithHeaderAndStageOnTheDiskAndReadsBackWhole) {
  TempDir dir;
  std::unique_ptr<Directory> board;
  std::unique_ptr<JournalWriter> writer = start_journal(dir, board);
  ASSERT_TRUE(writer);
#ifndef _WIN32
  // perms::all keeps just the nine read, write and execute bits, so a set-group-ID bit inherited
  // from the parent directory does not upset the comparison.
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
  // The test entered no stage itself: start wrote this one along with the header.
  EXPECT_EQ(journal.stage, RunStage::kStarted);

  EXPECT_TRUE(writer->finish());
  EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});
}

TEST(JournalWriter, AJournalAlreadyThereIsLeftForTheRecovery) {
  TempDir dir;
  fs::create_directory(dir / ".tolmere");
  // These bytes are no valid record, so the refusal has to come from the name being taken, not
  // from what the journal says.
  testing::write_file(dir / ".tolmere/journal", "killed run's\n");
  std::unique_ptr<Directory> board = open_board(dir);
  ASSERT_TRUE(board);
  HostStatus refused;
  EXPECT_FALSE(JournalWriter::start(host_file_system(), *board, "0123abcd", refused));
  EXPECT_FALSE(refused.ok());  // the name is taken
  EXPECT_EQ(read_file(dir / ".tolmere/journal"), "killed run's\n");
}

TEST(JournalWriter, TemporariesAreEnteredByNameAndWithARoleByIdentity) {
  TempDir dir;
  std::unique_ptr<Directory> board;
  std::unique_ptr<JournalWriter> writer = start_journal(dir, board);
  ASSERT_TRUE(writer);
  // Both note a file's name, but only the one with a role also ties the role to the file's
  // identity; hence two temporaries and one board file are expected below.
  JournalTemporaries with_role(*writer, TemporaryPlace::kBoard, BoardFileRole::kNewIndex);
  JournalTemporaries without_role(*writer, TemporaryPlace::kBoard);
  HostStatus refused;
  std::unique_ptr<PendingFile> index =
      PendingFile::create(host_file_system(), *board, "index.cgi", nullptr, &refused, &with_role);
  std::unique_ptr<PendingFile> count =
      PendingFile::create(host_file_system(), *board, "count.cgi", nullptr, &refused, &without_role);
  ASSERT_TRUE(index);
  ASSERT_TRUE(count);
  ASSERT_TRUE(writer->flush());

  RunJournal journal;
  ASSERT_EQ(parse_journal(read_file(dir / ".tolmere/journal").value_or(""), journal), JournalOutcome::kWhole);
  const std::string index_name = journal_name_of(index->temporary_path());
  const std::string count_name = journal_name_of(count->temporary_path());
  EXPECT_EQ(journal.temporaries, (std::vector<JournalTemporary>{{TemporaryPlace::kBoard, index_name},
                                                                {TemporaryPlace::kBoard, count_name}}));
  EXPECT_EQ(journal.board_files, (std::map<BoardFileRole, JournalBoardFile>{
                                     {BoardFileRole::kNewIndex, {index_name, key_of(index->identity())}}}));

  // A journal that takes no more records forbids the file.
  writer->leave();
  EXPECT_FALSE(PendingFile::create(host_file_system(), *board, "index.cgi", nullptr, &refused, &with_role));
  EXPECT_FALSE(refused.ok());
  // Neither file was put in place, so dropping them removes their temporaries. The empty rest also
  // shows that the refused create left nothing behind.
  index.reset();
  count.reset();
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{".tolmere"});
}

}  // namespace
}  // namespace tolmere
