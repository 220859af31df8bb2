/*
 * Builds journal records in memory, writes them with serialise and reads them back through
 * parse_record, one line at a time, and parse_journal, a whole log at a time; no file is touched.
 * Small makers fill in the fields one kind of record uses, journal_of strings records together,
 * and hashed gives a hand-written body a right hash, so that only the body can be the cause of a
 * refusal. The log tests turn on order and repetition: a last record that is cut or fails its hash
 * merely ends the log, while a bad record before the end makes it corrupt.
 */
#include "board/run_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/hashing_file.h"
#include "support/record_editor.h"

namespace tolmere {
namespace {

// The pair 2049 and 77 is the board directory's key; parse_journal hands it back as `board`, and
// the format test expects it between the version and the run tag.
JournalRecord header(std::string run = "5f3a9c0d12e4b7a6") {
  JournalRecord record;
  record.kind = RecordKind::kHeader;
  record.run = std::move(run);
  record.directory = {2049, 77};
  return record;
}

// Place and name have to agree for the record to be read back: a name such as
// index.cgi.0123456789abcdef is accepted in the hidden directory and refused on the board.
JournalRecord temporary(TemporaryPlace place, std::string name) {
  JournalRecord record;
  record.kind = RecordKind::kTemporary;
  record.place = place;
  record.name = std::move(name);
  return record;
}

// Shares the `directory` field with the header; the kind alone tells whose key it is. The path is
// the one name that may hold slashes, since it is not checked against the run's own forms.
JournalRecord export_directory(std::string path, std::uint64_t volume, std::uint64_t inode) {
  JournalRecord record;
  record.kind = RecordKind::kExportDirectory;
  record.name = std::move(path);
  record.directory = {volume, inode};
  return record;
}

// Temporary names of the run's own form.
const std::string kTemp0 = ".tolmere-0123456789abcdef.tmp";
const std::string kTemp1 = ".tolmere-1123456789abcdef.tmp";
const std::string kTemp2 = ".tolmere-2123456789abcdef.tmp";

// Article names are an eight-digit date, a four-digit sequence and .cgi: these are sequences 0 and
// 1 of the same day. A name of another form, such as x.cgi, would be refused by the parser.
const std::string kArticleA = "199901010000.cgi";
const std::string kArticleB = "199901010001.cgi";

JournalRecord named(RecordKind kind, std::string name) {
  JournalRecord record;
  record.kind = kind;
  record.name = std::move(name);
  return record;
}

// The default number is 1 because 0 is refused: an article's number has to lie between 1 and
// 9,999.
JournalRecord created(std::string name, std::uint64_t device, std::uint64_t inode, std::int32_t number = 1) {
  JournalRecord record = named(RecordKind::kCreated, std::move(name));
  record.identity = {device, inode};
  record.number = number;
  return record;
}

// Size and hash are those of the article's content. The hash of the record line itself is a second
// one, which serialise appends.
JournalRecord closed(std::string name, std::uint64_t size, std::uint64_t hash) {
  JournalRecord record = named(RecordKind::kClosed, std::move(name));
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

// The role decides which names are right: a new board file has a temporary name, a kept one the
// kept name of that same board file.
JournalRecord board_file(BoardFileRole role, std::string name, std::uint64_t device, std::uint64_t inode) {
  JournalRecord record = named(RecordKind::kBoardFile, std::move(name));
  record.role = role;
  record.identity = {device, inode};
  return record;
}

// Carries no name, as the role already points to the file entered by an earlier board_file record.
// Only the roles of the new board files are accepted here.
JournalRecord board_closed(BoardFileRole role, std::uint64_t size, std::uint64_t hash) {
  JournalRecord record;
  record.kind = RecordKind::kBoardClosed;
  record.role = role;
  record.size = size;
  record.hash = hash;
  return record;
}

// Three parts in the order they are written: the file's identity, `joined`, then size and content
// hash. `joined` and `hash` go out as sixteen hex digits, the others in decimal.
JournalRecord export_digest(std::uint64_t device, std::uint64_t inode, std::uint64_t joined, std::uint64_t size,
                            std::uint64_t hash) {
  JournalRecord record;
  record.kind = RecordKind::kExport;
  record.converted = ExportDigest{FileKey{device, inode}, joined, ContentDigest{size, hash}};
  return record;
}

JournalRecord previous(std::string name, std::uint64_t device, std::uint64_t inode) {
  JournalRecord record = named(RecordKind::kPrevious, std::move(name));
  record.identity = {device, inode};
  return record;
}

// `body` as a record with a right hash, whatever the body holds.
std::string hashed(const std::string& body) {
  // Sixteen hex digits and the closing zero. The %016llx pads with leading zeros, as a hash of
  // fewer digits is refused, and the cast fits the argument to the format whatever type
  // std::uint64_t is. The hash covers the body without the blank that follows it.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(content_hash(body)));
  return body + " " + digits + "\n";
}

// Checks nothing about order or repetition, so the tests can build logs that parse_journal has to
// refuse.
std::string journal_of(const std::vector<JournalRecord>& records) {
  std::string bytes;
  for (const JournalRecord& record : records) bytes += serialise(record);
  return bytes;
}

TEST(JournalRecord, EveryKindReadsBackAsWritten) {
  // The values sit at the edges of what a field can hold: 18446744073709551615 is the largest
  // 64-bit number, 9999 the largest article number, and sizes and hashes of 0 have to survive too.
  const JournalRecord records[] = {
      header(),
      temporary(TemporaryPlace::kBoard, kTemp0),
      temporary(TemporaryPlace::kHidden, kTemp1),
      temporary(TemporaryPlace::kHidden, "index.cgi.0123456789abcdef"),  // the old board files kept
      temporary(TemporaryPlace::kHidden, "count.cgi.0123456789abcdef"),
      temporary(TemporaryPlace::kExport, kTemp2),
      // The one path: bytes, code page 949, blanks, a bar, an LF, a zero byte.
      export_directory(std::string("/\xb0\xa1 b|\n\0c", 9), 18446744073709551615u, 5),
      created("199901010000.cgi", 2049, 18446744073709551615u),
      created("199901010000.cgi", 1, 2, 9999),
      closed("199901010000.cgi", 0, 0),
      closed("199901010000.cgi", 123456789, 0xfedcba9876543210u),
      stage(RunStage::kStarted),
      stage(RunStage::kExportRewritten),
      stage(RunStage::kBoardFlushed),
      stage(RunStage::kRenaming),
      stage(RunStage::kRenamed),
      stage(RunStage::kFinished),
      stage(RunStage::kUndoing),
      named(RecordKind::kCreating, "199901010001.cgi"),
      board_file(BoardFileRole::kNewIndex, kTemp0, 1, 2),
      board_file(BoardFileRole::kNewCount, kTemp1, 1, 3),
      board_file(BoardFileRole::kKeptCount, "count.cgi.0123456789abcdef", 1, 4),
      board_file(BoardFileRole::kKeptIndex, "index.cgi.0123456789abcdef", 1, 5),
      board_file(BoardFileRole::kExportTemporary, kTemp0, 1, 6),
      board_closed(BoardFileRole::kNewIndex, 39, 0x0123456789abcdefu),
      board_closed(BoardFileRole::kNewCount, 0, 0),
      export_digest(64769, 99, 0x1111222233334444u, 1234, 7),
      previous("index.cgi.0123456789abcdef", 1, 7),
      previous("count.cgi.0123456789abcdef", 1, 8),
  };
  for (const JournalRecord& record : records) {
    const std::string line = serialise(record);
    SCOPED_TRACE(line);
    EXPECT_TRUE(line.ends_with('\n'));
    // A line feed inside a name would split the record in two. The export path above holds one and
    // still yields a single line, because names are written as hex digits.
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line, whatever the name holds
    JournalRecord read;
    ASSERT_EQ(parse_record(line, read), RecordOutcome::kRecord);
    EXPECT_EQ(read, record);
  }
}

TEST(JournalRecord, HasItsFormatByteForByte) {
  // The name "a b" becomes 61 20 62, one pair of digits a byte. With its blank hidden in the hex,
  // a blank can separate the fields. The hash that follows is left out of these comparisons, which
  // is why they test the start only.
  EXPECT_TRUE(serialise(temporary(TemporaryPlace::kHidden, "a b")).starts_with("temporary hidden 612062 "));
  EXPECT_TRUE(serialise(export_directory("/x", 3, 4)).starts_with("export-directory 2f78 3 4 "));
  // The article number comes before the name: 7, then x as 78, then device 1 and inode 20 in
  // decimal.
  EXPECT_TRUE(serialise(created("x", 1, 20, 7)).starts_with("created 7 78 1 20 "));
  EXPECT_TRUE(serialise(closed("x", 7, 0xab)).starts_with("closed 78 7 00000000000000ab "));
  EXPECT_TRUE(serialise(board_closed(BoardFileRole::kNewCount, 15, 0xab))
                  .starts_with("board-closed new-count 15 00000000000000ab "));
  EXPECT_TRUE(serialise(export_digest(1, 2, 3, 4, 5))
                  .starts_with("export 1 2 0000000000000003 4 0000000000000005 "));
  EXPECT_TRUE(serialise(stage(RunStage::kUndoing)).starts_with("stage undoing "));
  EXPECT_TRUE(serialise(stage(RunStage::kRenaming)).starts_with("stage renaming "));
  // The 4 is the format's version. It stands right after the first word, where the parser can find
  // it before it takes any other field.
  EXPECT_TRUE(serialise(header("abc")).starts_with("tolmere-journal 4 2049 77 abc "));
  const std::string line = serialise(stage(RunStage::kRenamed));
  // Fourteen bytes of "stage renamed ", sixteen hash digits and the line feed: 31 bytes.
  EXPECT_EQ(line.size(), std::string("stage renamed ").size() + 16 + 1);
}

TEST(JournalRecord, AnArticleFilesRecordsTakeTheSizeTold) {
  JournalRecord record;
  record.name = "199910160000.cgi";
  record.identity = FileKey{64769, 1234567};
  record.size = 4242;
  record.hash = 1;
  record.number = 9999;  // the most digits a number takes
  std::uint64_t bytes = 0;
  for (RecordKind kind : {RecordKind::kCreating, RecordKind::kCreated, RecordKind::kClosed}) {
    // One record serves all three kinds, as each writes only the fields it uses: creating the
    // name, created also number and identity, closed the name with size and hash.
    record.kind = kind;
    bytes += serialise(record).size();
  }
  // The function is not given the article's number, so it has to count the longest, four digits.
  // This is why the record above has 9999; with a smaller number the sums would differ.
  EXPECT_EQ(article_records_size(record.name, record.identity, record.size), bytes);
  // Only the closed record holds the size, in decimal: 9 takes one digit where 4242 takes four, so
  // the sum drops by three bytes.
  EXPECT_LT(article_records_size(record.name, record.identity, 9), bytes);
}

TEST(JournalRecord, TornCorruptAndOtherVersionsAreRefused) {
  const std::string good = serialise(created("199901010000.cgi", 3, 4));
  // Names stand in a body as hex digits. Encoding each wrong name properly makes sure it is
  // refused for what it says and not for how it is spelled.
  const auto hex = testing::record_hex;

  std::string flipped = good;
  // "created 1 " takes ten bytes, so index 10 is the name's first hex digit. Flipping its lowest
  // bit turns 3 into 2, still a hex digit.
  flipped[10] ^= 1;  // a byte of the name
  std::string bad_hash = good;
  // The last byte is the line feed, so the last hash digit is at size() - 2. Choosing between 0
  // and 1 makes sure that the digit really changes and stays a hex digit.
  bad_hash[bad_hash.size() - 2] = bad_hash[bad_hash.size() - 2] == '0' ? '1' : '0';
  struct Case {
    std::string name;
    std::string line;
    RecordOutcome outcome;
  };
  // What separates torn from corrupt is the line end: without one the record is torn, with one it
  // is complete and wrong. The version is judged before the remaining fields: "tolmere-journal 4
  // abc" is corrupt for want of the board's key, while the same short line with a 3 or a 5 is
  // another version. The number too big is 18446744073709551616, one above the 64-bit maximum.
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
      {"odd hex name", hashed("temporary board 7"), RecordOutcome::kCorrupt},
      {"upper-case hex", hashed("temporary board 7A"), RecordOutcome::kCorrupt},
      {"empty name", hashed("temporary board "), RecordOutcome::kCorrupt},
      {"unknown place", hashed("temporary data " + hex(kTemp0)), RecordOutcome::kCorrupt},
      // Every name is a plain name of the run's own form in its place.
      {"an absolute temporary", hashed("temporary board " + hex("/b/" + kTemp0)), RecordOutcome::kCorrupt},
      {"a temporary up the tree", hashed("temporary hidden " + hex("../" + kTemp0)), RecordOutcome::kCorrupt},
      {"a temporary behind a backslash", hashed("temporary board " + hex("..\\" + kTemp0)),
       RecordOutcome::kCorrupt},
      {"a temporary of another form", hashed("temporary board " + hex("index.cgi")), RecordOutcome::kCorrupt},
      {"a kept name outside the hidden directory", hashed("temporary board " + hex("index.cgi.0123456789abcdef")),
       RecordOutcome::kCorrupt},
      {"a kept name of another board file", hashed("temporary hidden " + hex("undo.0123456789abcdef")),
       RecordOutcome::kCorrupt},
      {"a previous file of a temporary's name", hashed("previous " + hex(kTemp0) + " 1 2"), RecordOutcome::kCorrupt},
      {"a previous file up the tree", hashed("previous " + hex("../index.cgi.0123456789abcdef") + " 1 2"),
       RecordOutcome::kCorrupt},
      {"the new index.cgi under a kept name", hashed("board new-index " + hex("index.cgi.0123456789abcdef") + " 1 2"),
       RecordOutcome::kCorrupt},
      {"a board file of another form", hashed("board new-index " + hex("/etc/passwd") + " 1 2"),
       RecordOutcome::kCorrupt},
      {"an absolute article", hashed("created 1 " + hex("/root/secret") + " 1 2"), RecordOutcome::kCorrupt},
      {"an article up the tree", hashed("creating " + hex("../199901010000.cgi")), RecordOutcome::kCorrupt},
      {"an article with a NUL", hashed("closed " + hex(std::string("19990101000\0.cgi", 16)) + " 1 " +
                                       std::string(16, '0')),
       RecordOutcome::kCorrupt},
      {"an article of another form", hashed("created 1 " + hex("x.cgi") + " 1 2"), RecordOutcome::kCorrupt},
      {"a header without the board", hashed("tolmere-journal 4 abc"), RecordOutcome::kCorrupt},
      {"field missing", hashed("created 1 " + hex(kArticleA) + " 1"), RecordOutcome::kCorrupt},
      {"field too many", hashed("stage started now"), RecordOutcome::kCorrupt},
      {"signed number", hashed("created 1 " + hex(kArticleA) + " -1 2"), RecordOutcome::kCorrupt},
      {"leading zero", hashed("created 1 " + hex(kArticleA) + " 01 2"), RecordOutcome::kCorrupt},
      {"number too big", hashed("created 1 " + hex(kArticleA) + " 18446744073709551616 2"), RecordOutcome::kCorrupt},
      {"short content hash", hashed("closed " + hex(kArticleA) + " 1 abc"), RecordOutcome::kCorrupt},
      // An article's number is one of the board's, 1 to 9,999.
      {"article number 0", hashed("created 0 " + hex(kArticleA) + " 1 2"), RecordOutcome::kCorrupt},
      {"article number 10000", hashed("created 10000 " + hex(kArticleA) + " 1 2"), RecordOutcome::kCorrupt},
      {"article number -1", hashed("created -1 " + hex(kArticleA) + " 1 2"), RecordOutcome::kCorrupt},
      {"no article number", hashed("created " + hex(kArticleA) + " 1 2"), RecordOutcome::kCorrupt},
      // A kept old file under its own board file's kept name only; only the
      // new board files are closed.
      {"the kept count.cgi under a temporary name", hashed("board kept-count " + hex(kTemp0) + " 1 2"),
       RecordOutcome::kCorrupt},
      {"the kept index.cgi under count.cgi's kept name",
       hashed("board kept-index " + hex("count.cgi.0123456789abcdef") + " 1 2"), RecordOutcome::kCorrupt},
      {"a kept file closed", hashed("board-closed kept-count 1 " + std::string(16, '0')), RecordOutcome::kCorrupt},
      {"an export digest without its hash", hashed("export 1 2 " + std::string(16, '0') + " 4"),
       RecordOutcome::kCorrupt},
      {"bad run tag", hashed("tolmere-journal 4 1 2 AB"), RecordOutcome::kCorrupt},
      {"version 5", hashed("tolmere-journal 5 abc"), RecordOutcome::kOtherVersion},
      {"version 3, an earlier one", hashed("tolmere-journal 3 abc"), RecordOutcome::kOtherVersion},
      {"version 2, an earlier one", hashed("tolmere-journal 2 abc"), RecordOutcome::kOtherVersion},
      {"version 1, an earlier one", hashed("tolmere-journal 1 abc"), RecordOutcome::kOtherVersion},
      {"version 0", hashed("tolmere-journal 0 abc"), RecordOutcome::kOtherVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand with a stage no case yields, so that a parser which stores fields before
    // it has checked the whole line is caught.
    JournalRecord read = stage(RunStage::kFinished);
    EXPECT_EQ(parse_record(c.line, read), c.outcome);
    EXPECT_EQ(read, stage(RunStage::kFinished));  // untouched
  }
}

TEST(RunJournal, WholeJournalGathersFilesTemporariesAndStage) {
  // The order matters: the export's directory comes before the temporary in it, an article is
  // created before it is closed, and the stages only move forward.
  const std::string bytes = journal_of({
      header("run1"),
      stage(RunStage::kStarted),
      export_directory("/e", 9, 90),
      temporary(TemporaryPlace::kExport, kTemp1),
      stage(RunStage::kExportRewritten),
      temporary(TemporaryPlace::kBoard, kTemp2),
      created(kArticleA, 1, 10),
      closed(kArticleA, 70, 0x1234),
      created(kArticleB, 1, 11),  // killed before its close
      stage(RunStage::kBoardFlushed),
  });
  RunJournal journal;
  ASSERT_EQ(parse_journal(bytes, journal), JournalOutcome::kWhole);
  EXPECT_EQ(journal.run, "run1");
  EXPECT_EQ(journal.board, (DirectoryKey{2049, 77}));
  EXPECT_EQ(journal.export_directory, (JournalDirectory{"/e", {9, 90}}));
  // The temporaries keep the order in which they were entered, whatever their places, so the
  // vector can be compared as it is.
  EXPECT_EQ(journal.temporaries, (std::vector<JournalTemporary>{{TemporaryPlace::kExport, kTemp1},
                                                                {TemporaryPlace::kBoard, kTemp2}}));
  // Stops the test if an article is absent, before `at` would throw on the missing name.
  ASSERT_EQ(journal.files.size(), 2u);
  const JournalFile& a = journal.files.at(kArticleA);
  EXPECT_TRUE(a.closed);
  EXPECT_EQ(a.identity, (FileKey{1, 10}));
  EXPECT_EQ(a.size, 70u);
  EXPECT_EQ(a.hash, 0x1234u);
  // An article without a closed record is still listed, with its identity but without a size or
  // hash to go by.
  EXPECT_FALSE(journal.files.at(kArticleB).closed);
  // Three stages were entered; the last one is what the journal reports.
  EXPECT_EQ(journal.stage, RunStage::kBoardFlushed);
}

TEST(RunJournal, JournalThatCannotBeReadWholeIsNeverTakenAsRead) {
  const std::string head = journal_of({header("run1"), created(kArticleA, 1, 10)});
  const std::string last = serialise(closed(kArticleA, 70, 0x1234));
  std::string corrupt_middle = head + last;
  // Five bytes from the end of `head` is a digit of the created record's hash. That record fails
  // its check with a whole record behind it, so it cannot pass for a torn end.
  corrupt_middle[head.size() - 5] ^= 1;
  struct Case {
    std::string name;
    std::string bytes;
    JournalOutcome outcome;
  };
  // "tolmere-journal", a blank and four hash digits make the 20 bytes of the header that fails its
  // check; being the only line, it counts as torn. The ten bytes of a torn record have no line
  // feed, so they run into the next record as one bad line, and the stage after it makes the
  // journal corrupt. A last record with a right hash but wrong fields is corrupt as well, since a
  // tear would have broken the hash.
  const Case cases[] = {
      {"empty", "", JournalOutcome::kTorn},
      {"header torn", head.substr(0, 10), JournalOutcome::kTorn},
      {"header failing its check", hashed("tolmere-journal").substr(0, 20) + "\n", JournalOutcome::kTorn},
      {"a record corrupt", corrupt_middle, JournalOutcome::kCorrupt},
      {"a torn record followed by whole ones", head + last.substr(0, 10) + last + serialise(stage(RunStage::kRenaming)),
       JournalOutcome::kCorrupt},
      {"a whole last record whose fields are wrong", head + hashed("moved 78 79"), JournalOutcome::kCorrupt},
      {"no header", journal_of({created(kArticleA, 1, 10)}), JournalOutcome::kCorrupt},
      {"two headers", journal_of({header(), header()}), JournalOutcome::kCorrupt},
      {"closed before created", journal_of({header(), closed(kArticleA, 1, 2)}), JournalOutcome::kCorrupt},
      {"closed twice", head + last + last, JournalOutcome::kCorrupt},
      {"created twice", head + serialise(created(kArticleA, 1, 10)), JournalOutcome::kCorrupt},
      {"an export temporary before its directory", journal_of({header(), temporary(TemporaryPlace::kExport, kTemp0)}),
       JournalOutcome::kCorrupt},
      {"the export's directory twice", journal_of({header(), export_directory("/e", 1, 2), export_directory("/e", 1, 2)}),
       JournalOutcome::kCorrupt},
      {"stage going back", journal_of({header(), stage(RunStage::kRenaming), stage(RunStage::kBoardFlushed)}),
       JournalOutcome::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunJournal journal;
    // A marker: after a refusal the caller's journal has to be as it was, with nothing gathered
    // from the records before the bad one.
    journal.run = "untouched";
    EXPECT_EQ(parse_journal(c.bytes, journal), c.outcome);
    EXPECT_EQ(journal.run, "untouched");
    EXPECT_TRUE(journal.files.empty());
  }
  // A journal of another version is not read past its first line, whose
  // records this version might not know.
  RunJournal journal;
  // The second line would make a journal of this version corrupt. Getting kOtherVersion shows that
  // the parser stopped at the header.
  EXPECT_EQ(parse_journal(hashed("tolmere-journal 5 run1") + hashed("moved 78 79"), journal),
            JournalOutcome::kOtherVersion);
  EXPECT_TRUE(journal.run.empty());
}

// A power cut may tear the last record: cut at any byte, or whole in length
// but failing its hash, it was never written, and the journal is read as the
// records before it say.
TEST(RunJournal, ATornLastRecordIsTheEndOfTheJournal) {
  const std::string head = journal_of({header("run1"), created(kArticleA, 1, 10)});
  const std::string last = serialise(closed(kArticleA, 70, 0x1234));
  std::vector<std::string> tails;
  // From a cut of 0, no last record at all, up to a record that lacks only its line feed. The full
  // record is left out here and parsed after the loop.
  for (std::size_t cut = 0; cut < last.size(); ++cut) tails.push_back(last.substr(0, cut));
  std::string wrong_hash = last;
  wrong_hash[wrong_hash.size() - 2] = wrong_hash[wrong_hash.size() - 2] == '0' ? '1' : '0';
  std::string wrong_body = last;
  // Turns "closed" into "clored", an unknown kind. It still counts as torn, because the hash fails
  // before the kind matters; "moved" with a right hash is corrupt.
  wrong_body[3] ^= 1;
  std::string zeros(last.size(), '\0');  // a block the file system grew, never written
  tails.insert(tails.end(), {wrong_hash, wrong_body, zeros, std::string(last.size() - 1, '\0') + "\n"});
  for (const std::string& tail : tails) {
    // The tails hold zero bytes and line feeds, which PrintToString escapes for the trace.
    SCOPED_TRACE(::testing::PrintToString(tail));
    RunJournal journal;
    ASSERT_EQ(parse_journal(head + tail, journal), JournalOutcome::kWhole);
    EXPECT_EQ(journal.run, "run1");
    ASSERT_EQ(journal.files.size(), 1u);
    EXPECT_FALSE(journal.files.at(kArticleA).closed);  // the close may have been made: only its identity is known
  }
  RunJournal journal;
  ASSERT_EQ(parse_journal(head + last, journal), JournalOutcome::kWhole);
  EXPECT_TRUE(journal.files.at(kArticleA).closed);
  EXPECT_EQ(journal.whole_size, (head + last).size());
  // The same journal object is filled again. What the first parse left in it must not count, or
  // the article would appear to be created twice. The nine bytes "closed 31" are the torn tail
  // that whole_size leaves out.
  ASSERT_EQ(parse_journal(head + last + last.substr(0, 9), journal), JournalOutcome::kWhole);
  EXPECT_EQ(journal.whole_size, (head + last).size());  // the torn tail is not part of the log
}

TEST(RunJournal, ThePreviousGenerationIsGathered) {
  RunJournal journal;
  // Unlike a board file, a previous file needs no temporary record ahead of it: these two follow
  // the header directly, and they are gathered in the order entered.
  ASSERT_EQ(parse_journal(journal_of({header(), previous("index.cgi.0123456789abcdef", 1, 7),
                                      previous("count.cgi.0123456789abcdef", 1, 8)}),
                          journal),
            JournalOutcome::kWhole);
  EXPECT_EQ(journal.previous, (std::vector<JournalBoardFile>{{"index.cgi.0123456789abcdef", {1, 7}},
                                                             {"count.cgi.0123456789abcdef", {1, 8}}}));
}

TEST(RunJournal, BoardFilesAndArticlesBeingCreatedAreGathered) {
  // Each board file follows a temporary record of the same name, in the place that belongs to its
  // role: the board for the new index.cgi, the hidden directory for the kept count.cgi.
  const std::string bytes = journal_of({
      header("run1"), temporary(TemporaryPlace::kBoard, kTemp1),
      board_file(BoardFileRole::kNewIndex, kTemp1, 3, 30),
      temporary(TemporaryPlace::kHidden, "count.cgi.0123456789abcdef"),
      board_file(BoardFileRole::kKeptCount, "count.cgi.0123456789abcdef", 3, 31),
      named(RecordKind::kCreating, kArticleA), created(kArticleA, 3, 40),
      named(RecordKind::kCreating, kArticleB),  // killed right after its create
  });
  RunJournal journal;
  ASSERT_EQ(parse_journal(bytes, journal), JournalOutcome::kWhole);
  EXPECT_EQ(journal.board_files.at(BoardFileRole::kNewIndex), (JournalBoardFile{kTemp1, {3, 30}}));
  EXPECT_EQ(journal.board_files.at(BoardFileRole::kKeptCount),
            (JournalBoardFile{"count.cgi.0123456789abcdef", {3, 31}}));
  EXPECT_FALSE(journal.board_files.contains(BoardFileRole::kNewCount));
  // Article A was announced too, but its created record moved it from `creating` to `files`. B
  // stays behind with a name and no identity, since nothing after its announcement tells which
  // file it became.
  EXPECT_EQ(journal.creating, std::set<std::string>{kArticleB});
  EXPECT_TRUE(journal.files.contains(kArticleA));

  // A board file whose temporary name was never entered, or was entered in
  // another place than its role's, or one role twice.
  const JournalRecord index = board_file(BoardFileRole::kNewIndex, kTemp1, 3, 30);
  // Every line in these logs is a good record by itself, so only the check across records can
  // refuse them.
  for (const std::string& wrong :
       {journal_of({header(), index}), journal_of({header(), temporary(TemporaryPlace::kHidden, kTemp1), index}),
        journal_of({header(), temporary(TemporaryPlace::kBoard, kTemp1), index, index})}) {
    RunJournal untouched;
    EXPECT_EQ(parse_journal(wrong, untouched), JournalOutcome::kCorrupt);
  }
}

// What the log holds for the undo record it becomes: the new board files'
// bytes, each once and after the file was entered, and the export once.
TEST(RunJournal, TheNewFilesBytesAndTheExportAreGatheredOnce) {
  const JournalRecord index_entered = board_file(BoardFileRole::kNewIndex, kTemp1, 3, 30);
  const JournalRecord index_closed = board_closed(BoardFileRole::kNewIndex, 39, 0xab);
  const JournalRecord converted = export_digest(3, 99, 0x11, 1234, 7);
  // Ends right after new index.cgi is entered, so a closing record for that file may follow, and
  // one for count.cgi may not.
  const std::string head = journal_of({header("run1"), temporary(TemporaryPlace::kBoard, kTemp1), index_entered});
  RunJournal journal;
  ASSERT_EQ(parse_journal(head + journal_of({index_closed, converted}), journal), JournalOutcome::kWhole);
  // The digest is filed under its role, apart from the name and identity in board_files. The other
  // new board file was not closed and has no entry.
  EXPECT_EQ(journal.closed_board, (std::map<BoardFileRole, ContentDigest>{{BoardFileRole::kNewIndex, {39, 0xab}}}));
  ASSERT_TRUE(journal.converted);
  EXPECT_EQ(*journal.converted, converted.converted);

  // Again good records in a bad log. The last case differs from the first in that a board file has
  // been entered, just not the one that is closed: an entry counts for its own role only.
  const std::string wrong[] = {
      journal_of({header(), index_closed}),                 // never entered
      head + journal_of({index_closed, index_closed}),      // closed twice
      head + journal_of({converted, converted}),            // the export twice
      head + journal_of({board_closed(BoardFileRole::kNewCount, 1, 2)}),  // another file's
  };
  for (const std::string& bytes : wrong) {
    RunJournal untouched;
    EXPECT_EQ(parse_journal(bytes, untouched), JournalOutcome::kCorrupt);
  }
}

}  // namespace
}  // namespace tolmere
