// tolmere --undo puts the board back exactly as it was before the last
// completed run, or refuses and changes nothing; --check --undo tells what
// it would do; and the export that run converted is not converted again.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "board/board_files.h"
#include "board/file_naming.h"
#include "board/undo_record.h"
#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#ifndef _WIN32
#include "support/killed_run.h"
#endif
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::InProcessRun;
using testing::kBanner;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

std::string line(Text text, std::initializer_list<testing::FixtureArg> arguments = {}) {
  return testing::fixture_text(text, kCp949, arguments);
}

// Every entry of the board directory but the export and the run's own lock
// file and hidden directory, with its bytes and, on POSIX hosts, its
// permission bits, owner and group.
std::vector<std::string> board_with_attributes(const fs::path& dir) {
  std::vector<std::string> entries = testing::board_and_export(dir).board;
#ifndef _WIN32
  for (std::string& entry : entries) {
    const std::size_t colon = entry.find(": ");
    const std::string name =
        colon != std::string::npos ? entry.substr(0, colon) : entry.substr(0, entry.size() - 1);
    struct stat info {};
    if (lstat((dir / name).c_str(), &info) != 0) continue;
    entry += " mode " + std::to_string(info.st_mode & 07777) + " owner " + std::to_string(info.st_uid) + ":" +
             std::to_string(info.st_gid);
  }
#endif
  return entries;
}

// The board as a run finds it: the export, an old board and, in `data`,
// the old board's article file and one that no index lists.
void lay_out_old_board(const TempDir& dir, const std::string& exported) {
  write_file(dir / "export.asc", exported);
  testing::lay_out_earlier_board(dir.path());
  write_file(dir / "data" / "200303010000.cgi", "an article file of some other board\n");
  fs::permissions(dir / "index.cgi", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(dir / "count.cgi", fs::perms::owner_read | fs::perms::owner_write);
}

InProcessRun convert(const TempDir& dir, const char* name = "export.asc") {
  return testing::run_in(dir.path(), {(dir / name).string()});
}
InProcessRun undo(const TempDir& dir) { return testing::run_in(dir.path(), {"--undo"}); }

TEST(Undo, PutsBackTheOldBoardByteForByteWithModesAndOwners) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  const std::vector<std::string> before = board_with_attributes(dir.path());
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  ASSERT_NE(board_with_attributes(dir.path()), before);

  const InProcessRun undone = undo(dir);
  EXPECT_EQ(undone.status, ExitStatus::kSucceeded);
  EXPECT_EQ(undone.out, kBanner + line(Text::kUndone, {2, path_bytes(dir.path())}));
  EXPECT_EQ(board_with_attributes(dir.path()), before);
  // The export stays as the run rewrote it; no record is left.
  EXPECT_EQ(read_file(dir / "export.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});

  const InProcessRun again = undo(dir);
  EXPECT_EQ(again.status, ExitStatus::kNotConverted);
  EXPECT_EQ(again.out, kBanner + line(Text::kNothingToUndo, {path_bytes(dir.path())}));
}

// A board with no index.cgi or count.cgi: the undo removes the new ones. A
// `data` that the run itself made stays, empty.
TEST(Undo, RemovesTheNewBoardFilesWhenThereWereNoOldOnes) {
  for (const bool with_data : {true, false}) {
    SCOPED_TRACE(with_data ? "data with files" : "nothing at all");
    TempDir dir;
    write_file(dir / "export.asc", testing::kExampleExport);
    if (with_data) {
      fs::create_directory(dir / "data");
      write_file(dir / "data" / "199910160000.cgi", "taken before\n");
    }
    const std::vector<std::string> before = board_with_attributes(dir.path());
    ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
    const InProcessRun undone = undo(dir);
    EXPECT_EQ(undone.status, ExitStatus::kSucceeded);
    EXPECT_EQ(undone.out, kBanner + line(Text::kUndone, {2, path_bytes(dir.path())}));
    std::vector<std::string> after = board_with_attributes(dir.path());
    if (!with_data) {
      ASSERT_EQ(after.size(), 1u);
      EXPECT_TRUE(after[0].starts_with("data/")) << after[0];
      EXPECT_TRUE(testing::list_dir(dir / "data").empty());
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// Whatever changed since the run, the undo names it and changes nothing.
TEST(Undo, RefusesWhenTheBoardChangedSinceAndChangesNothing) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& dir);
    Text said;
    const char* named;  // relative to the board directory
  };
  const Case cases[] = {
      {"a post appended to index.cgi",
       [](const fs::path& dir) {
         write_file(dir / "index.cgi", *read_file(dir / "index.cgi") + "200512240000|\n");
       },
       Text::kUndoChanged, "index.cgi"},
      {"an access counted in count.cgi",
       [](const fs::path& dir) { write_file(dir / "count.cgi", "<!--EOF-->\n1\n0\n"); }, Text::kUndoChanged,
       "count.cgi"},
      {"an article file edited",
       [](const fs::path& dir) { write_file(dir / "data" / "199910160001.cgi", "edited\n"); },
       Text::kUndoChanged, "data/199910160001.cgi"},
      {"an article file removed", [](const fs::path& dir) { fs::remove(dir / "data" / "199910160000.cgi"); },
       Text::kUndoMissing, "data/199910160000.cgi"},
      {"index.cgi removed", [](const fs::path& dir) { fs::remove(dir / "index.cgi"); }, Text::kUndoMissing,
       "index.cgi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    lay_out_old_board(dir, testing::kExampleExport);
    ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
    c.change(dir.path());
    const std::vector<std::string> changed = testing::tree_of(dir.path());
    const InProcessRun refused = undo(dir);
    EXPECT_EQ(refused.status, ExitStatus::kNotConverted);
    EXPECT_EQ(refused.out, kBanner +
                               line(c.said, {path_bytes(dir.path() / fs::path(c.named).make_preferred())}) +
                               line(Text::kUndoRefused, {path_bytes(dir.path())}));
    EXPECT_EQ(testing::tree_of(dir.path()), changed);
    // The dry run says the same, and changes nothing either.
    const InProcessRun checked = testing::run_in(dir.path(), {"--check", "--undo"});
    EXPECT_EQ(checked.status, ExitStatus::kNotConverted);
    EXPECT_EQ(checked.out, refused.out);
    EXPECT_EQ(testing::tree_of(dir.path()), changed);
  }
}

TEST(Undo, WithNothingToUndoSaysSoAndChangesNothing) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  const std::vector<std::string> before = testing::tree_of(dir.path());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--undo"}, std::vector<std::string>{"--check", "--undo"}}) {
    const InProcessRun run = testing::run_in(dir.path(), arguments);
    EXPECT_EQ(run.status, ExitStatus::kNotConverted);
    EXPECT_EQ(run.out, kBanner + line(Text::kNothingToUndo, {path_bytes(dir.path())}));
  }
  std::vector<std::string> after = testing::tree_of(dir.path());
  std::erase(after, ".tolmere.lock: ");  // the lock file, made by the first
  EXPECT_EQ(after, before);
}

TEST(Undo, CheckForetellsTheUndoAndChangesNothing) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::vector<std::string> converted = testing::tree_of(dir.path());
  const InProcessRun checked = testing::run_in(dir.path(), {"--check", "--undo"});
  EXPECT_EQ(checked.status, ExitStatus::kSucceeded);
  EXPECT_EQ(checked.out, kBanner + line(Text::kCheckUndo, {2, path_bytes(dir.path())}));
  EXPECT_EQ(testing::tree_of(dir.path()), converted);
  EXPECT_EQ(undo(dir).status, ExitStatus::kSucceeded);
}

// A run that fails after a completed one leaves the record of the completed
// one, which still undoes it.
TEST(Undo, AFailedRunLeavesTheUndoOfTheLastCompletedOne) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  const std::vector<std::string> before = board_with_attributes(dir.path());
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::vector<std::string> first = testing::tree_of(dir.path());

  write_file(dir / "another.asc", testing::export_bytes(testing::kOneArticleLines));
  testing::FaultyFileSystem files(dir.path());
  files.fail_every(testing::Op::kSyncFileSystem);
  const InProcessRun failed = testing::run_in_process(files, {(dir / "another.asc").string()});
  ASSERT_EQ(failed.status, ExitStatus::kFailed);
  fs::remove(dir / "another.asc");
  EXPECT_EQ(testing::tree_of(dir.path()), first);

  EXPECT_EQ(undo(dir).status, ExitStatus::kSucceeded);
  EXPECT_EQ(board_with_attributes(dir.path()), before);
}

// A later run that fails once it has kept the old board files (its rename
// of count.cgi refused), or is killed there (before it writes its undo
// record, the renames not yet decided), leaves the last completed run's
// undo record and kept files: that run's export is still refused, and its
// undo still puts back the board it found. A completed run leaves no
// temporary name in the hidden directory.
TEST(Undo, ARunFailedOrKilledAfterKeepingTheOldFilesLeavesTheLastOnesUndo) {
  const auto renaming_count = [](testing::Op op, const fs::path& path) {
    return op == testing::Op::kRename && path.filename() == "count.cgi";
  };
#ifdef _WIN32
  const bool ways[] = {false};  // a kill at a chosen call is made on POSIX hosts
#else
  const bool ways[] = {false, true};
#endif
  for (const bool killed : ways) {
    SCOPED_TRACE(killed ? "killed right before it reads the last run's record, its old files kept"
                        : "the rename of count.cgi refused");
    TempDir dir;
    lay_out_old_board(dir, testing::kExampleExport);
    const std::vector<std::string> before = board_with_attributes(dir.path());
    ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
    for (const std::string& name : testing::list_dir(dir / ".tolmere")) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    const std::vector<std::string> first = testing::settled_tree_of(dir.path());

    write_file(dir / "another.asc", testing::export_bytes(testing::kOneArticleLines));
    const std::vector<std::string> another = {(dir / "another.asc").string()};
    if (killed) {
#ifndef _WIN32
      // Once the old index.cgi is kept, the run reads the last run's record
      // for the previous generation it names before the renames are decided.
      bool kept = false;
      const auto naming_the_previous_generation = [&kept](const testing::FaultyFileSystem&, testing::Op op,
                                                          const fs::path& path) {
        if (op == testing::Op::kLink && path.filename().string().starts_with("index.cgi.")) kept = true;
        return kept && op == testing::Op::kOpenRead && path.filename() == "undo";
      };
      ASSERT_TRUE(testing::run_killed_before(dir.path(), another, naming_the_previous_generation));
#endif
    } else {
      testing::FaultyFileSystem files(dir.path());
      files.fail_when(renaming_count);
      ASSERT_EQ(testing::run_in_process(files, another).status, ExitStatus::kFailed);
    }
    // The next run recovers what a killed run left, and refuses the export
    // the last completed run converted.
    const InProcessRun again = convert(dir);
    EXPECT_EQ(again.status, ExitStatus::kNotConverted) << again.out;
    EXPECT_TRUE(again.out.ends_with(line(Text::kAlreadyConverted, {path_bytes(dir / "export.asc")}))) << again.out;
    fs::remove(dir / "another.asc");
    EXPECT_EQ(testing::settled_tree_of(dir.path()), first);

    EXPECT_EQ(undo(dir).status, ExitStatus::kSucceeded);
    EXPECT_EQ(board_with_attributes(dir.path()), before);
    EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});
  }
}

// Converted, undone and converted again, a board of one date gets the very
// names it got the first time: the undo leaves no name taken.
TEST(Undo, ABoardOfOneDateConvertedAgainAfterAnUndoIsNamedAsTheFirstTime) {
  std::vector<std::string> lines = {"conf.LastNum=30"};
  for (int n = 1; n <= 30; ++n) {
    lines.push_back(std::to_string(n) + ".Date=20040229" + std::to_string(100000 + n));
    lines.push_back(std::to_string(n) + ".Text=body+" + std::to_string(n) + "!");
  }
  TempDir dir;
  write_file(dir / "export.asc", testing::export_bytes(lines));
  testing::lay_out_earlier_board(dir.path());
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::vector<std::string> first = testing::board_tree_of(dir.path());
  ASSERT_EQ(testing::list_dir(dir / "data").size(), 31u);
  ASSERT_EQ(undo(dir).status, ExitStatus::kSucceeded);
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  EXPECT_EQ(testing::board_tree_of(dir.path()), first);
}

TEST(Undo, RecordThatCannotBeReadIsNeverActedOn) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::string record = read_file(dir / ".tolmere" / "undo").value();
  // A record whose bytes changed, one torn before its last record, and a
  // line that is no record at all.
  std::string corrupt = record;
  corrupt[corrupt.find("new-index") + 10] ^= 1;
  const std::size_t last = record.rfind('\n', record.size() - 2) + 1;
  const std::size_t before_last = record.rfind('\n', last - 2) + 1;
  const std::string torn_in_the_middle =
      record.substr(0, before_last) + record.substr(before_last, 10) + "\n" + record.substr(last);
  for (const std::string& bytes : {corrupt, torn_in_the_middle, std::string("tolmere-undo 2\n")}) {
    write_file(dir / ".tolmere" / "undo", bytes);
    const std::vector<std::string> before = testing::tree_of(dir.path());
    const std::string said =
        kBanner + line(Text::kUndoUnreadable, {path_bytes(dir.path() / ".tolmere" / "undo")});
    const InProcessRun undone = undo(dir);
    EXPECT_EQ(undone.status, ExitStatus::kNotConverted);
    EXPECT_EQ(undone.out, said);
    write_file(dir / "another.asc", testing::export_bytes(testing::kOneArticleLines));
    const InProcessRun converted = convert(dir, "another.asc");
    EXPECT_EQ(converted.status, ExitStatus::kNotConverted);
    EXPECT_TRUE(converted.out.ends_with(said.substr(kBanner.size()))) << converted.out;
    fs::remove(dir / "another.asc");
    EXPECT_EQ(testing::tree_of(dir.path()), before);
  }
}

// A power cut may tear the last record of the log that became the undo
// record: it was never written, and the record is what the whole records
// before it say, a complete run's still.
TEST(Undo, ATornLastRecordIsTheEndOfTheRecord) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  const std::vector<std::string> before = board_with_attributes(dir.path());
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::string record = read_file(dir / ".tolmere" / "undo").value();
  write_file(dir / ".tolmere" / "undo", record.substr(0, record.size() - 5));
  const InProcessRun again = convert(dir);
  EXPECT_EQ(again.status, ExitStatus::kNotConverted);
  EXPECT_TRUE(again.out.ends_with(line(Text::kAlreadyConverted, {path_bytes(dir / "export.asc")}))) << again.out;
  const InProcessRun undone = undo(dir);
  EXPECT_EQ(undone.status, ExitStatus::kSucceeded) << undone.out;
  EXPECT_EQ(board_with_attributes(dir.path()), before);
  EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});
}

// An undo cut short between its two renames puts the new count.cgi back, so
// that the board stays the new pair, and the next undo completes it.
TEST(Undo, FailedPartWayIsCompletedByTheNextUndo) {
  TempDir dir;
  lay_out_old_board(dir, testing::kExampleExport);
  const std::vector<std::string> before = board_with_attributes(dir.path());
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::vector<std::string> converted = testing::board_tree_of(dir.path());

  testing::FaultyFileSystem files(dir.path());
  files.fail_when([](testing::Op op, const fs::path& path) {
    return op == testing::Op::kRename && path.filename() == "index.cgi";
  });
  const InProcessRun failed = testing::run_in_process(files, {"--undo"});
  EXPECT_EQ(failed.status, ExitStatus::kFailed);
  EXPECT_EQ(failed.out, kBanner +
                            line(Text::kNotReplaced, {path_bytes(dir / "index.cgi"), line(Text::kReasonIo)}) +
                            line(Text::kUndoFailed, {path_bytes(dir.path())}));
  EXPECT_EQ(testing::board_tree_of(dir.path()), converted);

  // A conversion waits for the undo to be completed.
  const InProcessRun waiting = convert(dir);
  EXPECT_EQ(waiting.status, ExitStatus::kNotConverted);
  EXPECT_EQ(waiting.out, kBanner + line(Text::kUndoUnfinished, {path_bytes(dir.path())}));

  const InProcessRun completed = undo(dir);
  EXPECT_EQ(completed.status, ExitStatus::kSucceeded);
  EXPECT_EQ(completed.out,
            kBanner + line(Text::kUndoResumed) + line(Text::kUndone, {2, path_bytes(dir.path())}));
  EXPECT_EQ(board_with_attributes(dir.path()), before);
}

// The same export again is refused before anything changes, whether it is
// the file the run rewrote or a fresh copy of the original; --check says
// the same. After an undo it converts again.
TEST(RepeatedExport, IsRefusedForTheSameBytesOrTheSameJoinedContent) {
  // The body's line ends in two '!': the rewrite keeps one, so the rewritten
  // export joins again to a shorter body, and only its bytes tell it.
  const std::string original =
      testing::export_bytes({"conf.LastNum=1", "1.Date=20050101120000", "1.Text=wow!!", " and more"});
  TempDir dir;
  lay_out_old_board(dir, original);
  ASSERT_EQ(convert(dir).status, ExitStatus::kSucceeded);
  const std::string rewritten = read_file(dir / "export.asc").value();
  ASSERT_NE(rewritten, original);

  const std::string refused = kBanner + line(Text::kAlreadyConverted, {(dir / "export.asc").string()});
  for (const std::string& bytes : {rewritten, original}) {
    SCOPED_TRACE(bytes == original ? "a copy of the original" : "the rewritten export");
    write_file(dir / "export.asc", bytes);
    const std::vector<std::string> before = testing::tree_of(dir.path());
    const InProcessRun again = convert(dir);
    EXPECT_EQ(again.status, ExitStatus::kNotConverted);
    EXPECT_EQ(again.out, refused);
    EXPECT_EQ(testing::tree_of(dir.path()), before);
    const InProcessRun checked = testing::run_in(dir.path(), {"--check", (dir / "export.asc").string()});
    EXPECT_EQ(checked.status, ExitStatus::kNotConverted);
    EXPECT_TRUE(checked.out.starts_with(refused)) << checked.out;
    EXPECT_TRUE(checked.out.ends_with(line(Text::kCheckRefused, {1, path_bytes(dir.path())}))) << checked.out;
    EXPECT_EQ(testing::tree_of(dir.path()), before);
  }

  // Another export converts; undone, it converts again.
  write_file(dir / "another.asc", testing::export_bytes(testing::kOneArticleLines));
  EXPECT_EQ(convert(dir, "another.asc").status, ExitStatus::kSucceeded);
  EXPECT_EQ(undo(dir).status, ExitStatus::kSucceeded);
  EXPECT_EQ(convert(dir, "another.asc").status, ExitStatus::kSucceeded);
}

}  // namespace
}  // namespace tolmere
