// What the in-memory file system keeps besides the seam's contract (which
// FileSystemContract runs over it and the host's alike): its states a disk
// is hard to bring into (names of any case, a full disk, a run as root), and
// the wrappers of the tests over it.
#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/waiting_file_system.h"
#include "support/faulty_file_system.h"
#include "support/held_file_system.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::MemoryFileSystem;

// Every test builds its own MemoryFileSystem, so this one path names a separate directory in each
// and exists only after the test has made it there.
const fs::path kBoard = MemoryFileSystem::root() / "board";

// A failed make_directories() is only recorded, because gtest's ASSERT macros need a function that
// returns void. The test therefore goes on, and the handle returned may be null.
std::unique_ptr<Directory> board_of(MemoryFileSystem& files) {
  EXPECT_TRUE(files.make_directories(kBoard));
  return files.open_directory(kBoard).handle;
}

TEST(MemoryFileSystem, FoldingCaseFindsANameOfAnyCaseAndKeepsItsSpelling) {
  MemoryFileSystem::Options ntfs;
  ntfs.fold_case = true;
  MemoryFileSystem files(ntfs);
  std::unique_ptr<Directory> board = board_of(files);
  ASSERT_TRUE(board);
  ASSERT_TRUE(files.write_file(kBoard / "Index.cgi", "old"));
  EXPECT_EQ(files.entry_info(*board, "INDEX.CGI").kind, EntryKind::kRegular);
  // The name differs from the stored "Index.cgi" in case alone, yet it counts as taken: folding
  // applies to creation as well as to lookup.
  EXPECT_EQ(files.create_exclusive(*board, "index.CGI").outcome, CreateOutcome::kNameTaken);
  const ResolvedPath resolved = files.resolve_links(kBoard / "INDEX.cgi");
  ASSERT_TRUE(resolved);
  // The resolved path carries the spelling stored in the directory, not the one asked for.
  EXPECT_EQ(resolved.path, kBoard / "Index.cgi");
  // A rename over it gives it the new spelling.
  ASSERT_TRUE(files.write_file(kBoard / "new", "new"));
  ASSERT_TRUE(files.rename_over(*board, "new", *board, "index.cgi"));
  // A single entry shows both that "new" has gone and that "index.cgi" took the place of
  // "Index.cgi" instead of standing beside it.
  EXPECT_EQ(files.list(kBoard), std::vector<std::string>{"index.cgi"});
  EXPECT_EQ(files.read_file(kBoard / "INDEX.CGI"), "new");

  // Without folding, case tells names apart.
  MemoryFileSystem strict;
  std::unique_ptr<Directory> apart = board_of(strict);
  ASSERT_TRUE(strict.write_file(kBoard / "Index.cgi", "old"));
  EXPECT_EQ(strict.entry_info(*apart, "INDEX.CGI").kind, EntryKind::kNone);
}

TEST(MemoryFileSystem, AFullDiskRefusesTheWriteAndTellsItsRoom) {
  MemoryFileSystem::Options small;
  small.block_size = 1024;
  small.capacity = 4 * 1024;
  small.file_limit = 4;  // the root, the board and two more
  MemoryFileSystem files(small);
  std::unique_ptr<Directory> board = board_of(files);
  ASSERT_TRUE(board);
  HostResult<FreeRoom> room = files.free_room(*board);
  ASSERT_TRUE(room);
  // The two directories count against the file limit but take no blocks, so all 4096 bytes are
  // still free.
  EXPECT_EQ(room->free_bytes, 4u * 1024);
  EXPECT_EQ(room->free_files, 2u);

  CreatedFile created = files.create_exclusive(*board, "index.cgi");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  ASSERT_TRUE(created.file->write(std::string(1500, 'x')));
  room = files.free_room(*board);
  EXPECT_EQ(room->free_bytes, 2u * 1024);  // two blocks taken
  EXPECT_EQ(room->free_files, 1u);
  // The 1500 bytes already written and these 3000 make 4500, which needs five blocks of 1024 where
  // the disk has four. The write is refused whole: the size checked below stays 1500, although
  // part of the bytes would have fitted.
  const HostStatus full = created.file->write(std::string(3000, 'x'));
  EXPECT_FALSE(full);
  EXPECT_EQ(full.error(), testing::no_space_code());
  EXPECT_FALSE(created.file->close());  // the refused write shows again at close
  EXPECT_EQ(files.read_file(kBoard / "index.cgi")->size(), 1500u);

  // This empty file takes the last of the four places, after the root, the board and index.cgi.
  // The next creation then fails for want of a place, with the same error code as a lack of bytes,
  // while two blocks are still free.
  ASSERT_EQ(files.create_exclusive(*board, "count.cgi").outcome, CreateOutcome::kCreated);
  const CreatedFile none = files.create_exclusive(*board, "third");
  EXPECT_EQ(none.outcome, CreateOutcome::kFailed);
  EXPECT_EQ(none.status.error(), testing::no_space_code());
  // Removing a file gives its room back.
  ASSERT_TRUE(files.remove(*board, "index.cgi"));
  // The two blocks of index.cgi come back, and count.cgi is empty and holds none, so the full 4096
  // bytes are free. The place that was freed goes to "third".
  EXPECT_EQ(files.free_room(*board)->free_bytes, 4u * 1024);
  EXPECT_EQ(files.create_exclusive(*board, "third").outcome, CreateOutcome::kCreated);
}

TEST(MemoryFileSystem, AnOpenFileOutlivesItsLastName) {
  MemoryFileSystem files;
  std::unique_ptr<Directory> board = board_of(files);
  ASSERT_TRUE(files.write_file(kBoard / "index.cgi", "kept"));
  // The file has to be opened before its name is removed; from then on the handle alone leads to
  // the bytes.
  Opened<InputFile> input = files.open_read(*board, "index.cgi");
  ASSERT_TRUE(input);
  ASSERT_TRUE(files.remove(*board, "index.cgi"));
  EXPECT_EQ(files.entry_info(*board, "index.cgi").kind, EntryKind::kNone);
  char bytes[8];
  const HostResult<std::size_t> got = input->read(bytes, sizeof bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(bytes, *got), "kept");
  // The identity is asked of the open handle, since no name is left to look up. Zero links says
  // the same from the file's side.
  EXPECT_EQ(input->identity()->links, 0u);
}

TEST(MemoryFileSystem, ADirectoryIsNeverMovedIntoItself) {
  MemoryFileSystem files;
  ASSERT_TRUE(files.make_directories(kBoard / "data"));
  std::unique_ptr<Directory> top = files.open_directory(MemoryFileSystem::root()).handle;
  std::unique_ptr<Directory> data = files.open_directory(kBoard / "data").handle;
  ASSERT_TRUE(top && data);
  // The move would make board an entry of its own subdirectory data, cutting both off from the
  // root. It has to fail before anything changes, which the unchanged tree below confirms.
  EXPECT_FALSE(files.rename_over(*top, "board", *data, "moved"));
  EXPECT_EQ(files.tree(MemoryFileSystem::root()), (std::vector<std::string>{"board/", "board/data/"}));
}

// As on a Windows host, where the option says so.
TEST(MemoryFileSystem, AFileStillOpenKeepsItsNameWhereOpenFilesCannotBeRemoved) {
  MemoryFileSystem::Options windows;
  windows.remove_open_files = false;
  MemoryFileSystem files(windows);
  std::unique_ptr<Directory> board = board_of(files);
  CreatedFile created = files.create_exclusive(*board, "index.cgi.tmp");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  EXPECT_FALSE(files.remove(*board, "index.cgi.tmp"));
  // The counter goes up only for removals refused because the file is open: one here for the
  // writer, a second below for the reader. Removals that succeed leave it alone.
  EXPECT_EQ(files.refused_removals(), 1);
  ASSERT_TRUE(created.file->close());
  EXPECT_TRUE(files.remove(*board, "index.cgi.tmp"));
  ASSERT_TRUE(files.write_file(kBoard / "index.cgi", "old"));
  {
    // The inner block ends the life of the reading handle, and that is what closes it, so the same
    // removal succeeds right after the block.
    Opened<InputFile> reading = files.open_read(*board, "index.cgi");
    ASSERT_TRUE(reading);
    EXPECT_FALSE(files.remove(*board, "index.cgi"));
  }
  EXPECT_TRUE(files.remove(*board, "index.cgi"));
  EXPECT_EQ(files.refused_removals(), 2);
}

TEST(MemoryFileSystem, ALinksTargetIsTakenFromTheLinksOwnDirectory) {
  MemoryFileSystem files;
  ASSERT_TRUE(files.make_directories(kBoard / "data"));
  ASSERT_TRUE(files.write_file(kBoard / "index.cgi", "index"));
  // Counted from board/data, where the link lies, "../index.cgi" leads to board/index.cgi. Counted
  // from the board it would lead to the root, where there is no such file.
  ASSERT_TRUE(files.make_symlink("../index.cgi", kBoard / "data" / "up"));
  ASSERT_TRUE(files.make_symlink("data", kBoard / "to-data"));
  EXPECT_EQ(files.read_file(kBoard / "data" / "up"), "index");
  EXPECT_EQ(files.read_file(kBoard / "to-data" / "up"), "index");
  const ResolvedPath resolved = files.resolve_links(kBoard / "to-data");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved.path, kBoard / "data");
  std::unique_ptr<Directory> board = files.open_directory(kBoard).handle;
  ASSERT_TRUE(board);
  OpenedSubdirectory data = files.open_subdirectory(*board, "to-data", LinkRule::kTrusted);
  ASSERT_EQ(data.outcome, SubdirectoryOutcome::kOpened);
  // The directory was opened through the link to-data, but entry_info() describes the entry itself
  // and does not follow it, so "up" shows as a link and not as the regular file behind it.
  EXPECT_EQ(files.entry_info(*data.directory, "up").kind, EntryKind::kSymlink);
}

TEST(MemoryFileSystem, WritingAFileAgainMovesItsModificationTimeOn) {
  MemoryFileSystem files;
  std::unique_ptr<Directory> board = board_of(files);
  ASSERT_TRUE(files.write_file(kBoard / "count.cgi", "41"));
  // The identity is a copy taken before the second write, so it can be compared with the later
  // one. "41" and "42" are both two bytes long, which leaves the time as the telling difference.
  const FileIdentity before = files.entry_info(*board, "count.cgi").identity;
  ASSERT_TRUE(files.write_file(kBoard / "count.cgi", "42"));
  const FileIdentity after = files.entry_info(*board, "count.cgi").identity;
  EXPECT_TRUE(same_file(before, after));
  EXPECT_FALSE(same_content(before, after));  // same size, later time
}

TEST(MemoryFileSystem, ARunAsRootGivesWhatItMakesTheDirectorysOwner) {
  MemoryFileSystem::Options root;
  root.user = 0;
  root.group = 0;
  MemoryFileSystem files(root);
  ASSERT_TRUE(files.make_directories(kBoard));
  // The owner is changed only after root has made the directory, so 65534 and 65533 below can come
  // only from the board and not from the user running.
  ASSERT_TRUE(files.set_owner(kBoard, 65534, 65533));
  ASSERT_TRUE(files.set_mode(kBoard, 0500));  // root writes anyway
  std::unique_ptr<Directory> board = files.open_directory(kBoard).handle;
  ASSERT_TRUE(board);
  CreatedFile created = files.create_exclusive(*board, "index.cgi");
  ASSERT_EQ(created.outcome, CreateOutcome::kCreated);
  ASSERT_TRUE(created.file->close());
  ASSERT_TRUE(files.make_directory(*board, "data", 0755));
  ASSERT_TRUE(files.make_own_directory(*board, ".tolmere"));
  for (const char* name : {"index.cgi", "data"}) {
    SCOPED_TRACE(name);
    const FileIdentity made = files.entry_info(*board, name).identity;
    EXPECT_EQ(made.owner, 65534u);
    EXPECT_EQ(made.group, 65533u);
  }
  const FileIdentity own = files.entry_info(*board, ".tolmere").identity;
  // make_own_directory() is the exception to the handing over: its directory stays with the user
  // running, here root, and mode 0700 shuts out the board's owner.
  EXPECT_EQ(own.owner, 0u);
  EXPECT_EQ(own.mode, 0700u);
}

TEST(MemoryFileSystem, AnOrdinaryUserIsBoundByThePermissionBits) {
  MemoryFileSystem files;
  std::unique_ptr<Directory> board = board_of(files);
  ASSERT_TRUE(files.write_file(kBoard / "index.cgi", "old"));
  ASSERT_TRUE(files.set_mode(kBoard / "index.cgi", 0000));
  EXPECT_FALSE(files.open_read(*board, "index.cgi"));
  // Adding and removing names depends on the write bit of the directory, not on the file's own
  // bits. With 0555 a new file, a removal and the board lock are all refused, the lock with an
  // outcome of its own.
  ASSERT_TRUE(files.set_mode(kBoard, 0555));
  EXPECT_FALSE(files.can_add_file(*board));
  EXPECT_EQ(files.create_exclusive(*board, "new").outcome, CreateOutcome::kFailed);
  EXPECT_FALSE(files.remove(*board, "index.cgi"));
  EXPECT_EQ(files.lock_board(*board, LockMode::kHold).outcome, LockOutcome::kUnavailable);
}

TEST(MemoryFileSystem, ADirectoryOfAnotherFileSystemIsRefused) {
  MemoryFileSystem files;
  MemoryFileSystem other;
  std::unique_ptr<Directory> elsewhere = board_of(other);
  ASSERT_TRUE(elsewhere);
  // The answer is kUnknown and not kNone, so a caller cannot take a refused look for a name that
  // is free.
  EXPECT_EQ(files.entry_info(*elsewhere, "index.cgi").kind, EntryKind::kUnknown);
  EXPECT_EQ(files.create_exclusive(*elsewhere, "index.cgi").outcome, CreateOutcome::kFailed);
  Directory never_opened(kBoard, Directory::kNoHandle);
  EXPECT_FALSE(files.list_directory(never_opened));
}

// The tests' wrappers over it, as over the host's: a holder waited out, and
// a refusal on purpose.
TEST(MemoryFileSystem, TheHeldWaitingAndFaultyFileSystemsWrapIt) {
  MemoryFileSystem memory;
  std::unique_ptr<Directory> board = board_of(memory);
  ASSERT_TRUE(memory.write_file(kBoard / "index.cgi", "old"));
  ASSERT_TRUE(memory.write_file(kBoard / "new.tmp", "new"));
  // A call passes from the waiting file system to the held one, then the faulty one, then memory.
  // The inner ones are declared first and so outlive those wrapped around them. The board handle
  // works at every layer because all calls end in the memory that opened it.
  testing::FaultyFileSystem faulty(kBoard, memory);
  testing::HeldFileSystem held(faulty);
  held.hold([](testing::Op op,
               const fs::path& path) { return op == testing::Op::kRename && path.filename() == "index.cgi"; },
            3);
  std::vector<std::chrono::milliseconds> slept;
  WaitingFileSystem files(held, testing::held_files_policy(slept));
  EXPECT_TRUE(files.rename_over(*board, "new.tmp", *board, "index.cgi"));
  EXPECT_EQ(memory.tree(kBoard), std::vector<std::string>{"index.cgi: new"});
  // The hold refuses the rename three times, each refusal costs one wait, and the fourth attempt
  // goes through.
  EXPECT_EQ(slept.size(), 3u);
  // The fault is set after the wrappers were built and still takes effect, as they pass calls on
  // to this same object.
  faulty.fail_every(testing::Op::kRemove);
  EXPECT_FALSE(files.remove(*board, "index.cgi"));
  EXPECT_EQ(memory.read_file(kBoard / "index.cgi"), "new");
}

}  // namespace
}  // namespace tolmere
