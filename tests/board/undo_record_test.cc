#include "board/undo_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/record_editor.h"

namespace tolmere {
namespace {

constexpr std::string_view kKeptIndex = "index.cgi.0123456789abcdef";
constexpr std::string_view kNewIndex = ".tolmere-1123456789abcdef.tmp";
constexpr std::string_view kNewCount = ".tolmere-2123456789abcdef.tmp";
constexpr std::string_view kArticleA = "199910160000.cgi";
constexpr std::string_view kArticleB = "199910169999.cgi";

JournalRecord of_kind(RecordKind kind, std::string_view name = {}) {
  JournalRecord record;
  record.kind = kind;
  record.name = std::string(name);
  return record;
}

JournalRecord stage(RunStage stage) {
  JournalRecord record = of_kind(RecordKind::kStage);
  record.stage = stage;
  return record;
}

JournalRecord board_file(BoardFileRole role, std::string_view name, FileKey identity) {
  JournalRecord record = of_kind(RecordKind::kBoardFile, name);
  record.role = role;
  record.identity = identity;
  return record;
}

JournalRecord temporary(TemporaryPlace place, std::string_view name) {
  JournalRecord record = of_kind(RecordKind::kTemporary, name);
  record.place = place;
  return record;
}

JournalRecord created(std::string_view name, FileKey identity, std::int32_t number) {
  JournalRecord record = of_kind(RecordKind::kCreated, name);
  record.identity = identity;
  record.number = number;
  return record;
}

JournalRecord closed(std::string_view name, std::uint64_t size, std::uint64_t hash) {
  JournalRecord record = of_kind(RecordKind::kClosed, name);
  record.size = size;
  record.hash = hash;
  return record;
}

JournalRecord board_closed(BoardFileRole role, std::uint64_t size, std::uint64_t hash) {
  JournalRecord record = of_kind(RecordKind::kBoardClosed);
  record.role = role;
  record.size = size;
  record.hash = hash;
  return record;
}

const ExportDigest kConverted{FileKey{64769, 99}, 0x1111222233334444u, ContentDigest{1234, 7}};

// The log of a complete run over a board that had an index.cgi and no
// count.cgi, with two article files, as the run enters it, up to `last`.
std::string complete_log(RunStage last = RunStage::kRenamed) {
  JournalRecord header = of_kind(RecordKind::kHeader);
  header.run = "0123456789abcdef";
  header.directory = DirectoryKey{18446744073709551615u, 2};
  JournalRecord converted = of_kind(RecordKind::kExport);
  converted.converted = kConverted;
  JournalRecord previous = of_kind(RecordKind::kPrevious, "count.cgi.fedcba9876543210");
  previous.identity = FileKey{64769, 3};
  const std::vector<JournalRecord> records = {
      header,
      stage(RunStage::kStarted),
      stage(RunStage::kExportRewritten),
      temporary(TemporaryPlace::kBoard, kNewIndex),
      board_file(BoardFileRole::kNewIndex, kNewIndex, FileKey{64769, 10}),
      temporary(TemporaryPlace::kBoard, kNewCount),
      board_file(BoardFileRole::kNewCount, kNewCount, FileKey{64769, 11}),
      of_kind(RecordKind::kCreating, kArticleA),
      created(kArticleA, FileKey{64769, 13}, 7),
      closed(kArticleA, 71, 0xabcdu),
      of_kind(RecordKind::kCreating, kArticleB),
      created(kArticleB, FileKey{1, 0}, 9999),
      closed(kArticleB, 0, 0),
      stage(RunStage::kBoardFlushed),
      temporary(TemporaryPlace::kHidden, kKeptIndex),
      board_file(BoardFileRole::kKeptIndex, kKeptIndex, FileKey{64769, 12}),
      board_closed(BoardFileRole::kNewIndex, 39, 0x0123456789abcdefu),
      board_closed(BoardFileRole::kNewCount, 15, 0xfedcba9876543210u),
      converted,
      previous,
      stage(RunStage::kRenaming),
      stage(RunStage::kRenamed),
      stage(RunStage::kUndoing),
  };
  std::string bytes;
  for (const JournalRecord& record : records) {
    bytes += serialise(record);
    if (record.kind == RecordKind::kStage && record.stage == last) break;
  }
  return bytes;
}

std::optional<UndoRecord> undo_of(const std::string& bytes) {
  RunJournal log;
  if (parse_journal(bytes, log) != JournalOutcome::kWhole) return std::nullopt;
  UndoRecord record;
  if (!undo_record_of(log, record)) return std::nullopt;
  return record;
}

// The log of a complete run tells the undo all it needs: the board's key,
// the kept old files, the new files' bytes, the export, and every article
// file with its number.
TEST(UndoRecord, ACompleteRunsLogTellsAllAnUndoNeeds) {
  for (RunStage last : {RunStage::kRenaming, RunStage::kRenamed, RunStage::kUndoing}) {
    SCOPED_TRACE(static_cast<int>(last));
    const std::optional<UndoRecord> record = undo_of(complete_log(last));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->board, (DirectoryKey{18446744073709551615u, 2}));
    EXPECT_EQ(record->stage, last == RunStage::kUndoing ? UndoStage::kUndoing : UndoStage::kConverted);
    EXPECT_EQ(record->old_index, (KeptOldFile{std::string(kKeptIndex), FileKey{64769, 12}}));
    EXPECT_EQ(record->old_count, KeptOldFile{});  // the board had none
    EXPECT_EQ(record->new_index, (ContentDigest{39, 0x0123456789abcdefu}));
    EXPECT_EQ(record->new_count, (ContentDigest{15, 0xfedcba9876543210u}));
    EXPECT_EQ(record->converted, kConverted);
    ASSERT_EQ(record->created.size(), 2u);
    EXPECT_EQ(record->created[0].name, kArticleA);
    EXPECT_EQ(record->created[0].identity, (FileKey{64769, 13}));
    EXPECT_EQ(record->created[0].size, 71u);
    EXPECT_EQ(record->created[0].hash, 0xabcdu);
    EXPECT_EQ(record->created[0].number, 7);
    EXPECT_EQ(record->created[1].number, 9999);
    EXPECT_EQ(kept_files_of(*record), (std::vector<JournalBoardFile>{{std::string(kKeptIndex), {64769, 12}}}));
  }
}

// A log in the undo record's place that is not of a complete run tells no
// undo: it is never acted on.
TEST(UndoRecord, ALogOfARunNotCompleteIsNoUndoRecord) {
  const std::string whole = complete_log();
  const auto without = [&whole](std::string_view line_start) {
    const std::size_t at = whole.find(line_start);
    EXPECT_NE(at, std::string::npos) << line_start;
    return whole.substr(0, at) + whole.substr(whole.find('\n', at) + 1);
  };
  JournalRecord finished = stage(RunStage::kFinished);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"before the renames were decided", complete_log(RunStage::kBoardFlushed)},
      {"a run that changed nothing", complete_log(RunStage::kBoardFlushed) + serialise(finished)},
      {"no export", without("export ")},
      {"no bytes of the new index.cgi", without("board-closed new-index")},
      {"no bytes of the new count.cgi", without("board-closed new-count")},
      {"an article file never closed", without("closed 3139393931303136393939392e636769")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunJournal log;
    ASSERT_EQ(parse_journal(c.bytes, log), JournalOutcome::kWhole);
    UndoRecord record;
    record.stage = UndoStage::kUndoing;
    EXPECT_FALSE(undo_record_of(log, record));
    EXPECT_EQ(record.stage, UndoStage::kUndoing);  // untouched
  }
}

// Names are plain names of the run's own forms only, in the undo record as
// in the journal, whatever identity the record gives.
TEST(UndoRecord, ALogNamingWhatTheRunNeverMakesIsNoUndoRecord) {
  const std::string log = complete_log();
  for (const std::string name : {"/root/secret", "../../index.cgi.0123456789abcdef", "..\\index.cgi.0123456789abcdef",
                                 "index.cgi", "count.cgi.0123456789abcdef", ".tolmere-0123456789abcdef.tmp",
                                 "index.cgi.0123456789ABCDEF", "index.cgi.0123456789abcde"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(undo_of(testing::edited_record(log, testing::kept_index_named(name, {"64769", "12"}))));
  }
  for (const std::string name : {"/etc/victim.conf", "../../../etc/victim.conf", "data/199910160000.cgi",
                                 "a b\n\xb0\xa1", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(undo_of(testing::edited_record(log, testing::first_article_named(name))));
  }
  // The edits themselves keep a right name right.
  EXPECT_TRUE(undo_of(testing::edited_record(log, testing::kept_index_named(std::string(kKeptIndex)))));
  EXPECT_TRUE(undo_of(testing::edited_record(log, testing::first_article_named(std::string(kArticleA)))));
}

// An article file announced and never created in a complete run is one
// whose name was taken: the file there is not the run's.
TEST(UndoRecord, ANameTakenBeforeIsNoFileOfTheRun) {
  const std::string log = complete_log();
  const std::size_t at = log.find("stage board-flushed");
  JournalRecord taken = of_kind(RecordKind::kCreating, "199910160001.cgi");
  const std::optional<UndoRecord> record = undo_of(log.substr(0, at) + serialise(taken) + log.substr(at));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->created.size(), 2u);
}

// What a map of the old numbers to the new files reads: each converted
// article's number and stem, lowest number first.
TEST(UndoRecord, TellsEachConvertedArticlesNumberAndStem) {
  std::optional<UndoRecord> record = undo_of(complete_log());
  ASSERT_TRUE(record);
  record->created.push_back(CreatedArticle{"199910160001.cgi", FileKey{64769, 14}, 1, 2, true, 3});
  EXPECT_EQ(converted_articles(*record), (std::vector<ConvertedArticle>{
                                             {3, "199910160001"}, {7, "199910160000"}, {9999, "199910169999"}}));
  EXPECT_TRUE(converted_articles(UndoRecord()).empty());
}

}  // namespace
}  // namespace tolmere
