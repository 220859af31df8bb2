#include "board/run_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/hashing_file.h"

namespace tolmere {
namespace {

JournalRecord header(std::string run = "5f3a9c0d12e4b7a6") {
  JournalRecord record;
  record.kind = RecordKind::kHeader;
  record.run = std::move(run);
  return record;
}

JournalRecord named(RecordKind kind, std::string name) {
  JournalRecord record;
  record.kind = kind;
  record.name = std::move(name);
  return record;
}

JournalRecord created(std::string name, std::uint64_t device, std::uint64_t inode) {
  JournalRecord record = named(RecordKind::kCreated, std::move(name));
  record.identity = {device, inode};
  return record;
}

JournalRecord written(std::string name, std::uint64_t size, std::uint64_t hash) {
  JournalRecord record = named(RecordKind::kWritten, std::move(name));
  record.size = size;
  record.hash = hash;
  return record;
}

JournalRecord stage(RunStage stage) {
  JournalRecord record;
  record.kind = RecordKind::kStage;
  record.stage = stage;
  return record;
}

JournalRecord board_file(BoardFileRole role, std::string name, std::uint64_t device, std::uint64_t inode) {
  JournalRecord record = named(RecordKind::kBoardFile, std::move(name));
  record.role = role;
  record.identity = {device, inode};
  return record;
}

// `body` as a record with a right hash, whatever the body holds.
std::string hashed(const std::string& body) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(content_hash(body)));
  return body + " " + digits + "\n";
}

std::string journal_of(const std::vector<JournalRecord>& records) {
  std::string bytes;
  for (const JournalRecord& record : records) bytes += serialise(record);
  return bytes;
}

TEST(JournalRecord, EveryKindReadsBackAsWritten) {
  const JournalRecord records[] = {
      header(),
      named(RecordKind::kTemporary, "/srv/board/.tolmere-0123456789abcdef.tmp"),
      // Names are bytes: code page 949, blanks, a bar, an LF, a zero byte.
      named(RecordKind::kTemporary, std::string("/\xb0\xa1 b|\n\0c", 9)),
      created("199901010000.cgi", 2049, 18446744073709551615u),
      written("199901010000.cgi", 0, 0),
      written("199901010000.cgi", 123456789, 0xfedcba9876543210u),
      stage(RunStage::kStarted),
      stage(RunStage::kExportRewritten),
      stage(RunStage::kBoardFlushed),
      stage(RunStage::kRenaming),
      stage(RunStage::kRenamed),
      stage(RunStage::kFinished),
      named(RecordKind::kCreating, "199901010001.cgi"),
      board_file(BoardFileRole::kNewIndex, "/srv/board/.tolmere-0123456789abcdef.tmp", 1, 2),
      board_file(BoardFileRole::kNewCount, "/srv/board/.tolmere-1123456789abcdef.tmp", 1, 3),
      board_file(BoardFileRole::kKeptCount, "/srv/board/.tolmere/.tolmere-2123456789abcdef.tmp", 1, 4),
  };
  for (const JournalRecord& record : records) {
    const std::string line = serialise(record);
    SCOPED_TRACE(line);
    EXPECT_TRUE(line.ends_with('\n'));
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line, whatever the name holds
    JournalRecord read;
    ASSERT_EQ(parse_record(line, read), RecordOutcome::kRecord);
    EXPECT_EQ(read, record);
  }
}

TEST(JournalRecord, HasItsFormatByteForByte) {
  EXPECT_TRUE(serialise(named(RecordKind::kTemporary, "a b")).starts_with("temporary 612062 "));
  EXPECT_TRUE(serialise(created("x", 1, 20)).starts_with("created 78 1 20 "));
  EXPECT_TRUE(serialise(written("x", 7, 0xab)).starts_with("written 78 7 00000000000000ab "));
  EXPECT_TRUE(serialise(stage(RunStage::kRenaming)).starts_with("stage renaming "));
  EXPECT_TRUE(serialise(header("abc")).starts_with("tolmere-journal 1 abc "));
  const std::string line = serialise(stage(RunStage::kRenamed));
  EXPECT_EQ(line.size(), std::string("stage renamed ").size() + 16 + 1);
}

TEST(JournalRecord, AnArticleFilesRecordsTakeTheSizeTold) {
  JournalRecord record;
  record.name = "199910160000.cgi";
  record.identity = FileKey{64769, 1234567};
  record.size = 4242;
  record.hash = 1;
  std::uint64_t bytes = 0;
  for (RecordKind kind : {RecordKind::kCreating, RecordKind::kCreated, RecordKind::kWritten}) {
    record.kind = kind;
    bytes += serialise(record).size();
  }
  EXPECT_EQ(article_records_size(record.name, record.identity, record.size), bytes);
  EXPECT_LT(article_records_size(record.name, record.identity, 9), bytes);
}

TEST(JournalRecord, TornCorruptAndOtherVersionsAreRefused) {
  const std::string good = serialise(created("199901010000.cgi", 3, 4));
  std::string flipped = good;
  flipped[10] ^= 1;  // a byte of the name
  std::string bad_hash = good;
  bad_hash[bad_hash.size() - 2] = bad_hash[bad_hash.size() - 2] == '0' ? '1' : '0';
  struct Case {
    std::string name;
    std::string line;
    RecordOutcome outcome;
  };
  const Case cases[] = {
      {"no line end", good.substr(0, good.size() - 1), RecordOutcome::kTorn},
      {"cut in the middle", good.substr(0, 12), RecordOutcome::kTorn},
      {"empty", "", RecordOutcome::kTorn},
      {"a byte changed", flipped, RecordOutcome::kCorrupt},
      {"the hash changed", bad_hash, RecordOutcome::kCorrupt},
      {"no hash", "stage started\n", RecordOutcome::kCorrupt},
      {"blank line", "\n", RecordOutcome::kCorrupt},
      {"unknown kind", hashed("moved 78"), RecordOutcome::kCorrupt},
      {"unknown stage", hashed("stage halfway"), RecordOutcome::kCorrupt},
      {"odd hex name", hashed("temporary 7"), RecordOutcome::kCorrupt},
      {"upper-case hex", hashed("temporary 7A"), RecordOutcome::kCorrupt},
      {"empty name", hashed("temporary "), RecordOutcome::kCorrupt},
      {"field missing", hashed("created 78 1"), RecordOutcome::kCorrupt},
      {"field too many", hashed("stage started now"), RecordOutcome::kCorrupt},
      {"signed number", hashed("created 78 -1 2"), RecordOutcome::kCorrupt},
      {"leading zero", hashed("created 78 01 2"), RecordOutcome::kCorrupt},
      {"number too big", hashed("created 78 18446744073709551616 2"), RecordOutcome::kCorrupt},
      {"short content hash", hashed("written 78 1 abc"), RecordOutcome::kCorrupt},
      {"bad run tag", hashed("tolmere-journal 1 AB"), RecordOutcome::kCorrupt},
      {"version 2", hashed("tolmere-journal 2 abc"), RecordOutcome::kOtherVersion},
      {"version 0", hashed("tolmere-journal 0 abc"), RecordOutcome::kOtherVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalRecord read = stage(RunStage::kFinished);
    EXPECT_EQ(parse_record(c.line, read), c.outcome);
    EXPECT_EQ(read, stage(RunStage::kFinished));  // untouched
  }
}

TEST(RunJournal, WholeJournalGathersFilesTemporariesAndStage) {
  const std::string bytes = journal_of({
      header("run1"),
      stage(RunStage::kStarted),
      named(RecordKind::kTemporary, "/b/.tolmere-1.tmp"),
      stage(RunStage::kExportRewritten),
      named(RecordKind::kTemporary, "/b/.tolmere-2.tmp"),
      created("a.cgi", 1, 10),
      written("a.cgi", 70, 0x1234),
      created("b.cgi", 1, 11),  // killed before its close
      stage(RunStage::kBoardFlushed),
  });
  RunJournal journal;
  ASSERT_EQ(parse_journal(bytes, journal), JournalOutcome::kWhole);
  EXPECT_EQ(journal.run, "run1");
  EXPECT_EQ(journal.temporaries, (std::vector<std::string>{"/b/.tolmere-1.tmp", "/b/.tolmere-2.tmp"}));
  ASSERT_EQ(journal.files.size(), 2u);
  const JournalFile& a = journal.files.at("a.cgi");
  EXPECT_TRUE(a.written);
  EXPECT_EQ(a.identity, (FileKey{1, 10}));
  EXPECT_EQ(a.size, 70u);
  EXPECT_EQ(a.hash, 0x1234u);
  EXPECT_FALSE(journal.files.at("b.cgi").written);
  EXPECT_EQ(journal.stage, RunStage::kBoardFlushed);
}

TEST(RunJournal, JournalThatCannotBeReadWholeIsNeverTakenAsRead) {
  const std::string head = journal_of({header("run1"), created("a.cgi", 1, 10)});
  const std::string last = serialise(written("a.cgi", 70, 0x1234));
  std::string corrupt_middle = head + last;
  corrupt_middle[head.size() - 5] ^= 1;
  struct Case {
    std::string name;
    std::string bytes;
    JournalOutcome outcome;
  };
  const Case cases[] = {
      {"empty", "", JournalOutcome::kTorn},
      {"last record torn", head + last.substr(0, last.size() - 3), JournalOutcome::kTorn},
      {"header torn", head.substr(0, 10), JournalOutcome::kTorn},
      {"a record corrupt", corrupt_middle, JournalOutcome::kCorrupt},
      {"no header", journal_of({created("a.cgi", 1, 10)}), JournalOutcome::kCorrupt},
      {"two headers", journal_of({header(), header()}), JournalOutcome::kCorrupt},
      {"written before created", journal_of({header(), written("a.cgi", 1, 2)}), JournalOutcome::kCorrupt},
      {"written twice", head + last + last, JournalOutcome::kCorrupt},
      {"created twice", head + serialise(created("a.cgi", 1, 10)), JournalOutcome::kCorrupt},
      {"stage going back", journal_of({header(), stage(RunStage::kRenaming), stage(RunStage::kBoardFlushed)}),
       JournalOutcome::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunJournal journal;
    journal.run = "untouched";
    EXPECT_EQ(parse_journal(c.bytes, journal), c.outcome);
    EXPECT_EQ(journal.run, "untouched");
    EXPECT_TRUE(journal.files.empty());
  }
  // A journal of another version is not read past its first line, whose
  // records this version might not know.
  RunJournal journal;
  EXPECT_EQ(parse_journal(hashed("tolmere-journal 2 run1") + hashed("moved 78 79"), journal),
            JournalOutcome::kOtherVersion);
  EXPECT_TRUE(journal.run.empty());
}

TEST(RunJournal, BoardFilesAndArticlesBeingCreatedAreGathered) {
  const std::string bytes = journal_of({
      header("run1"), named(RecordKind::kTemporary, "/b/.tolmere-1.tmp"),
      board_file(BoardFileRole::kNewIndex, "/b/.tolmere-1.tmp", 3, 30),
      named(RecordKind::kTemporary, "/b/.tolmere/.tolmere-2.tmp"),
      board_file(BoardFileRole::kKeptCount, "/b/.tolmere/.tolmere-2.tmp", 3, 31),
      named(RecordKind::kCreating, "a.cgi"), created("a.cgi", 3, 40),
      named(RecordKind::kCreating, "b.cgi"),  // killed right after its create
  });
  RunJournal journal;
  ASSERT_EQ(parse_journal(bytes, journal), JournalOutcome::kWhole);
  EXPECT_EQ(journal.board_files.at(BoardFileRole::kNewIndex),
            (JournalBoardFile{"/b/.tolmere-1.tmp", {3, 30}}));
  EXPECT_EQ(journal.board_files.at(BoardFileRole::kKeptCount),
            (JournalBoardFile{"/b/.tolmere/.tolmere-2.tmp", {3, 31}}));
  EXPECT_FALSE(journal.board_files.contains(BoardFileRole::kNewCount));
  EXPECT_EQ(journal.creating, std::set<std::string>{"b.cgi"});
  EXPECT_TRUE(journal.files.contains("a.cgi"));

  // A board file whose temporary name was never entered, or one role twice.
  const JournalRecord index = board_file(BoardFileRole::kNewIndex, "/b/.tolmere-1.tmp", 3, 30);
  for (const std::string& wrong :
       {journal_of({header(), index}),
        journal_of({header(), named(RecordKind::kTemporary, "/b/.tolmere-1.tmp"), index, index})}) {
    RunJournal untouched;
    EXPECT_EQ(parse_journal(wrong, untouched), JournalOutcome::kCorrupt);
  }
}

}  // namespace
}  // namespace tolmere
