// What a killed run left is recovered by the next run, from the journal in
// the board's hidden directory: the old board back, or the new one
// completed once both renames were decided; a file someone else made or
// changed since is kept and named; a journal that cannot be read whole is
// never acted on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/kept_file.h"
#include "board/run_journal.h"
#include "platform/hashing_file.h"
#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "run/exit_status.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/killed_run.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

// A board directory with an earlier board and the twelve-line example
// export, converted by a run killed right before the first call for which
// `before` says true.
void killed_run(const TempDir& dir, const std::function<bool(Op, const fs::path&)>& before) {
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
  testing::lay_out_earlier_board(dir.path());
  ASSERT_TRUE(testing::run_killed_before(
      dir.path(), {(dir / "export.asc").string()},
      [&](const FaultyFileSystem&, Op op, const fs::path& path) { return before(op, path); }));
}

// Killed with every article file written and entered, right before the
// files are flushed: the next run rolls back.
bool before_the_flush(Op op, const fs::path&) { return op == Op::kSyncFileSystem; }

// Killed between the two renames: the next run completes.
bool before_the_index_rename(Op op, const fs::path& path) {
  return op == Op::kRename && path.filename() == "index.cgi";
}

testing::InProcessRun run(const TempDir& dir, bool check = false) {
  FaultyFileSystem files(dir.path());
  std::vector<std::string> arguments = {(dir / "export.asc").string()};
  if (check) arguments.insert(arguments.begin(), "--check");
  return testing::run_in_process(files, arguments);
}

std::string journal_path(const TempDir& dir) { return (dir / ".tolmere" / "journal").string(); }

// `body` as a journal record with a right hash.
std::string record(const std::string& body) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(content_hash(body)));
  return body + " " + digits + "\n";
}

TEST(Recovery, KilledRunIsTakenBackAndTheNextRunConvertsAsAFirstWould) {
  TempDir dir;
  killed_run(dir, before_the_flush);
  ASSERT_TRUE(fs::exists(dir / ".tolmere" / "journal"));
  const std::vector<std::string> left = testing::tree_of(dir.path());

  const testing::InProcessRun check = run(dir, true);
  EXPECT_EQ(check.status, ExitStatus::kSucceeded) << check.out;
  EXPECT_NE(check.out.find(testing::fixture_text(Text::kWouldRollBack, kCp949, {2, 2})), std::string::npos)
      << check.out;
  // The report counts what stays in data: the earlier board's one article
  // file, not the two the pretended recovery removes.
  ASSERT_EQ(testing::list_dir(dir / "data").size(), 3u);
  EXPECT_NE(check.out.find(testing::fixture_text(Text::kCheckDataFiles, kCp949, {1})), std::string::npos)
      << check.out;
  EXPECT_EQ(testing::tree_of(dir.path()), left);

  const testing::InProcessRun next = run(dir);
  EXPECT_EQ(next.status, ExitStatus::kSucceeded) << next.out;
  EXPECT_TRUE(next.out.starts_with(testing::kBanner +
                                   testing::fixture_text(Text::kRecoveredRolledBack, kCp949, {2, 2})))
      << next.out;
  TempDir whole;
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", whole / "export.asc");
  testing::lay_out_earlier_board(whole.path());
  ASSERT_EQ(run(whole).status, ExitStatus::kSucceeded);
  EXPECT_EQ(testing::settled_tree_of(dir.path()), testing::settled_tree_of(whole.path()));
}

// The cases of a journal left by a killed run that the next run meets, each
// changed afterwards in one way.
struct RecoveryCase {
  const char* name;
  bool (*kill_before)(Op, const fs::path&);
  std::function<void(const TempDir&)> change;  // what happened to the board since
  ExitStatus status;
  // The lines the next run says about it, with the board's paths put in.
  std::function<std::vector<std::string>(const TempDir&)> lines;
  bool nothing_changes;  // the next run refuses and changes nothing
};

// The refusal of a journal that cannot be read whole.
std::vector<std::string> unreadable_journal_line(const TempDir& dir) {
  return {testing::fixture_text(Text::kJournalUnreadable, kCp949, journal_path(dir))};
}

std::string kept(const fs::path& path) {
  return testing::fixture_text(Text::kRecoveryKept, kCp949, path.string());
}

const RecoveryCase kCases[] = {
    {"an article file changed since is kept and named", before_the_flush,
     [](const TempDir& dir) { testing::write_file(dir / "data" / "199910160000.cgi", "edited by hand\n"); },
     ExitStatus::kSucceeded,
     [](const TempDir& dir) {
       return std::vector<std::string>{kept(dir / "data" / "199910160000.cgi"),
                                       testing::fixture_text(Text::kRecoveredRolledBack, kCp949, {1, 2})};
     },
     false},
    {"an article file put back by someone else is kept and named; a foreign file in data is left alone",
     before_the_flush,
     [](const TempDir& dir) {
       const std::string bytes = read_file(dir / "data" / "199910160001.cgi").value();
       // Made while the old one still stands, so that it is another file.
       testing::write_file(dir / "data" / "copy", bytes);
       fs::rename(dir / "data" / "copy", dir / "data" / "199910160001.cgi");
       testing::write_file(dir / "data" / "199910169999.cgi", "someone's\n");
     },
     ExitStatus::kSucceeded,
     [](const TempDir& dir) {
       return std::vector<std::string>{kept(dir / "data" / "199910160001.cgi"),
                                       testing::fixture_text(Text::kRecoveredRolledBack, kCp949, {1, 2})};
     },
     false},
    // A power cut may tear the last record: it was never written, and the
    // whole records before it tell what to recover.
    {"a journal whose last record is torn is read up to it", before_the_flush,
     [](const TempDir& dir) {
       fs::resize_file(dir / ".tolmere" / "journal", fs::file_size(dir / ".tolmere" / "journal") - 3);
     },
     ExitStatus::kSucceeded,
     [](const TempDir&) {
       return std::vector<std::string>{testing::fixture_text(Text::kRecoveredRolledBack, kCp949, {2, 2})};
     },
     false},
    {"a torn record followed by whole ones is refused", before_the_flush,
     [](const TempDir& dir) {
       std::string bytes = read_file(dir / ".tolmere" / "journal").value();
       const std::size_t second = bytes.find('\n') + 1;
       bytes.erase(second + 3, 2);  // the second record cut short, the rest whole after it
       testing::write_file(dir / ".tolmere" / "journal", bytes);
     },
     ExitStatus::kNotConverted, unreadable_journal_line, true},
    {"a corrupt journal is refused", before_the_flush,
     [](const TempDir& dir) {
       std::string bytes = read_file(dir / ".tolmere" / "journal").value();
       bytes[bytes.size() / 2] ^= 0x01;
       testing::write_file(dir / ".tolmere" / "journal", bytes);
     },
     ExitStatus::kNotConverted, unreadable_journal_line, true},
    {"a journal of another version is refused", before_the_flush,
     [](const TempDir& dir) {
       std::string bytes = read_file(dir / ".tolmere" / "journal").value();
       bytes.replace(0, bytes.find('\n') + 1, record("tolmere-journal 4 0123abcd"));
       testing::write_file(dir / ".tolmere" / "journal", bytes);
     },
     ExitStatus::kNotConverted, unreadable_journal_line, true},
    // Completed with the undo record it prepared, the killed run's board
    // refuses the same export again.
    {"count.cgi new and index.cgi old, the renames decided: completed", before_the_index_rename,
     [](const TempDir& dir) { ASSERT_NE(read_file(dir / "count.cgi"), testing::kEarlierCount); },
     ExitStatus::kNotConverted,
     [](const TempDir& dir) {
       return std::vector<std::string>{
           testing::fixture_text(Text::kRecoveredCompleted, kCp949),
           testing::fixture_text(Text::kAlreadyConverted, kCp949, (dir / "export.asc").string())};
     },
     false},
};

TEST(Recovery, EachCaseIsRecoveredOrRefusedAsItMustBe) {
  for (const RecoveryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    killed_run(dir, c.kill_before);
    c.change(dir);
    const std::vector<std::string> before = testing::tree_of(dir.path());
    const testing::InProcessRun next = run(dir);
    EXPECT_EQ(next.status, c.status) << next.out;
    std::string said;
    for (const std::string& line : c.lines(dir)) said += line;
    EXPECT_TRUE(next.out.starts_with(testing::kBanner + said)) << next.out;
    if (c.nothing_changes) {
      EXPECT_EQ(testing::tree_of(dir.path()), before);
      continue;
    }
    // Whatever was recovered, the board is a pair, no temporary file and no
    // journal is left, and every file kept is there as it was.
    const std::string index = read_file(dir / "index.cgi").value();
    const std::string count = read_file(dir / "count.cgi").value();
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), std::count(count.begin(), count.end(), '\n'));
    // The hidden directory holds the undo record of the run that converted
    // and the two old board files it keeps, and nothing of the killed run.
    std::vector<std::string> hidden = testing::list_dir(dir / ".tolmere");
    EXPECT_EQ(std::erase_if(hidden,
                            [](const std::string& name) {
                              return is_kept_name(name, "index.cgi") || is_kept_name(name, "count.cgi");
                            }),
              2u);
    EXPECT_EQ(hidden, std::vector<std::string>{"undo"});
    for (const std::string& name : testing::list_dir(dir.path()))
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
    for (const std::string& entry : before) {
      if (entry.starts_with("data/") && !entry.starts_with("data/199910160000.cgi: |") &&
          !entry.starts_with("data/199910160001.cgi: |199910160001")) {
        EXPECT_NE(std::find(testing::tree_of(dir.path()).begin(), testing::tree_of(dir.path()).end(), entry),
                  testing::tree_of(dir.path()).end())
            << entry;
      }
    }
  }
}

// The export's rewrite beside an export outside the board is found again by
// the path the journal names, which may lead elsewhere by then: the next run
// removes the temporary file only while it is the one the killed run made
// (killed before it could enter that, only while it is still empty), and
// keeps and names any other file put in its place.
TEST(Recovery, AnExportTemporaryOutsideTheBoardIsRemovedOnlyWhileItIsTheRunsOwn) {
  struct Case {
    const char* name;
    Op kill_before;  // a call on the temporary file
    bool replaced;   // another file is put in its place before the next run
  };
  const Case cases[] = {
      {"killed before its first write: the run's own, removed", Op::kWrite, false},
      {"killed before its first write, another file put in its place: kept", Op::kWrite, true},
      {"killed before its identity was entered: empty, removed", Op::kIdentity, false},
      {"killed before its identity was entered, another file put in its place: kept", Op::kIdentity, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir board;
    TempDir outside;
    fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", outside / "export.asc");
    testing::lay_out_earlier_board(board.path());
    const std::vector<std::string> arguments = {(outside / "export.asc").string()};
    ASSERT_TRUE(testing::run_killed_before(
        board.path(), arguments, [&](const FaultyFileSystem&, Op op, const fs::path& path) {
          return op == c.kill_before && path.parent_path() == outside.path() &&
                 is_replacement_name(path.filename().string());
        }));
    std::string temporary;
    for (const std::string& name : testing::list_dir(outside.path())) {
      if (is_replacement_name(name)) temporary = name;
    }
    ASSERT_FALSE(temporary.empty());
    if (c.replaced) {
      // Made while the run's file still stands, so that it is another file.
      testing::write_file(outside / "copy", "someone's\n");
      fs::rename(outside / "copy", outside / temporary);
    }
    FaultyFileSystem files(board.path());
    const testing::InProcessRun next = testing::run_in_process(files, arguments);
    EXPECT_EQ(next.status, ExitStatus::kSucceeded) << next.out;
    EXPECT_EQ(fs::exists(outside / temporary), c.replaced) << next.out;
    if (c.replaced) {
      EXPECT_NE(next.out.find(kept(outside / temporary)), std::string::npos) << next.out;
      EXPECT_EQ(read_file(outside / temporary), "someone's\n");
    }
  }
}

// A journal that grows while it is read is a run at work: the next run says
// so and changes nothing.
TEST(Recovery, JournalChangingWhileReadIsARunInProgress) {
  TempDir dir;
  killed_run(dir, before_the_flush);
  FaultyFileSystem files(dir.path());
  bool grown = false;
  files.fail_when([&](Op op, const fs::path& path) {
    if (op == Op::kRead && path.filename() == "journal" && !grown) {
      grown = true;
      std::string bytes = read_file(path).value();
      testing::write_file(path, bytes + record("stage renaming"));
    }
    return false;
  });
  const std::vector<std::string> before = testing::tree_of(dir.path());
  const testing::InProcessRun next = testing::run_in_process(files, {(dir / "export.asc").string()});
  EXPECT_EQ(next.status, ExitStatus::kNotConverted) << next.out;
  EXPECT_EQ(next.out,
            testing::kBanner + testing::fixture_text(Text::kBoardLocked, kCp949, dir.path().string()));
  std::vector<std::string> after = testing::tree_of(dir.path());
  std::vector<std::string> expected = before;
  std::erase_if(after, [](const std::string& entry) { return entry.starts_with(".tolmere/journal"); });
  std::erase_if(expected, [](const std::string& entry) { return entry.starts_with(".tolmere/journal"); });
  EXPECT_EQ(after, expected);
}

// Making a completed run's undo record the board's and removing the
// previous generation is a recorded step: a run killed between the two has
// the previous run's kept files removed by the next one, which finds them
// named in the journal.
TEST(Recovery, ARunKilledWhileItRemovesThePreviousGenerationHasItRemoved) {
  TempDir dir;
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", dir / "export.asc");
  testing::lay_out_earlier_board(dir.path());
  ASSERT_EQ(run(dir).status, ExitStatus::kSucceeded);
  const std::vector<std::string> first = testing::list_dir(dir / ".tolmere");
  ASSERT_EQ(first.size(), 3u);  // the undo record and the two old board files kept
  testing::write_file(dir / "another.asc", testing::export_bytes(testing::kOneArticleLines));
  ASSERT_TRUE(testing::run_killed_before(
      dir.path(), {(dir / "another.asc").string()},
      [&](const FaultyFileSystem&, Op op, const fs::path& path) {
        return op == Op::kRemove && path.parent_path().filename() == ".tolmere" &&
               std::find(first.begin(), first.end(), path.filename().string()) != first.end();
      }));
  const testing::InProcessRun undone = testing::run_in(dir.path(), {"--undo"});
  EXPECT_EQ(undone.status, ExitStatus::kSucceeded) << undone.out;
  EXPECT_TRUE(undone.out.starts_with(testing::kBanner + testing::fixture_text(Text::kRecoveredCompleted, kCp949)))
      << undone.out;
  // The undo took back the killed run; nothing of the run before it is left.
  EXPECT_EQ(testing::list_dir(dir / ".tolmere"), std::vector<std::string>{});
}

// The moments a power cut may come, each with what its journal's last
// record says, and whether the whole records before it decide the renames.
struct TornMoment {
  const char* name;
  bool (*kill_before)(Op, const fs::path&);
  bool decided_without_it;
};
bool before_the_count_rename(Op op, const fs::path& path) {
  return op == Op::kRename && path.filename() == "count.cgi";
}
bool before_the_undo_rename(Op op, const fs::path& path) {
  return op == Op::kRename && path.filename() == "undo";
}
const TornMoment kTornMoments[] = {
    {"before the flush: the last record is an article's size and hash", before_the_flush, false},
    {"before the count.cgi rename: the last record decides the renames", before_the_count_rename, false},
    {"before the undo record goes in place: the last record says both renames are made", before_the_undo_rename,
     true},
};

// A power cut may tear the journal's last record at any byte: cut so, it
// was never written, and the next run recovers the board as the records
// before it say: put back, and the export converted, or completed, and the
// same export refused. An undo and a run then give the tree one
// uninterrupted run gives.
TEST(TornLog, CutAtEachByteOfItsLastRecordIsRecoveredAsTheWholeRecordsSay) {
  TempDir whole;
  fs::copy_file(fs::path(TOLMERE_FIXTURES) / "overview.asc", whole / "export.asc");
  testing::lay_out_earlier_board(whole.path());
  ASSERT_EQ(run(whole).status, ExitStatus::kSucceeded);
  const std::vector<std::string> uninterrupted = testing::settled_tree_of(whole.path());
  for (const TornMoment& moment : kTornMoments) {
    SCOPED_TRACE(moment.name);
    // The identities the records hold differ from run to run, and with them
    // the records' lengths: each cut is counted in the journal it cuts.
    std::size_t cuts = 0;
    for (std::size_t kept = 0;; ++kept) {
      TempDir dir;
      killed_run(dir, moment.kill_before);
      const std::string journal = read_file(dir / ".tolmere" / "journal").value();
      ASSERT_TRUE(journal.ends_with('\n'));
      const std::size_t last = journal.rfind('\n', journal.size() - 2) + 1;
      if (last + kept >= journal.size()) break;
      ++cuts;
      SCOPED_TRACE("cut after " + std::to_string(kept) + " bytes of " + std::to_string(journal.size() - last));
      fs::resize_file(dir / ".tolmere" / "journal", last + kept);
      const testing::InProcessRun next = run(dir);
      if (moment.decided_without_it) {
        EXPECT_EQ(next.status, ExitStatus::kNotConverted) << next.out;
        EXPECT_EQ(next.out, testing::kBanner + testing::fixture_text(Text::kRecoveredCompleted, kCp949) +
                                testing::fixture_text(Text::kAlreadyConverted, kCp949, (dir / "export.asc").string()));
      } else {
        EXPECT_EQ(next.status, ExitStatus::kSucceeded) << next.out;
        EXPECT_EQ(testing::lines_starting_as(next.out, Text::kRecoveredRolledBack), 1) << next.out;
        EXPECT_TRUE(next.out.starts_with(testing::kBanner)) << next.out;
      }
      EXPECT_FALSE(fs::exists(dir / ".tolmere" / "journal"));
      const testing::InProcessRun undone = testing::run_in(dir.path(), {"--undo"});
      EXPECT_EQ(undone.status, ExitStatus::kSucceeded) << undone.out;
      EXPECT_EQ(run(dir).status, ExitStatus::kSucceeded);
      EXPECT_EQ(testing::settled_tree_of(dir.path()), uninterrupted);
    }
    EXPECT_GE(cuts, 14u);  // "stage renamed " and its hash at least
  }
}

}  // namespace
}  // namespace tolmere
#endif
