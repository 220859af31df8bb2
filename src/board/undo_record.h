// The undo record: the log (run_journal.h) of the last completed run in a
// board, kept in the hidden directory as `.tolmere/undo`, so that
// `tolmere --undo` can put the board back as it was before that run, and so
// that the same export is not converted twice. A run's journal becomes the
// undo record by one rename, once both its renames are made (by the run, or
// by the recovery that completed them): a log there is of a complete run.
// An undo marks itself begun with one more record, `stage undoing`, in a
// copy that replaces the record whole.
//
// What an undo needs of the log: the old board files kept (kept-index and
// kept-count, hard links or copies in the hidden directory under the names
// "index.cgi.<run tag>" and "count.cgi.<run tag>", kept_name), the new
// files' bytes (board-closed), the export as the run left it (export), and
// each article file the run made with its article's number, identity and
// bytes (created, closed).
#ifndef TOLMERE_BOARD_UNDO_RECORD_H_
#define TOLMERE_BOARD_UNDO_RECORD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_files.h"
#include "board/run_journal.h"
#include "platform/content_hasher.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"

namespace tolmere {

// The names of the undo record and of the new count.cgi kept while an undo
// puts the old one back, in the hidden directory.
inline constexpr std::string_view kUndoRecordName = "undo";
inline constexpr std::string_view kUndoNewCountName = "undo-count.cgi";
// The first field of an undo record of the format of its own that tolmere
// 1.2 (version 1) and the builds of 1.3 before its release (2 and 3) wrote.
inline constexpr std::string_view kEarlierUndoRecordMagic = "tolmere-undo";

enum class UndoStage {
  kConverted,  // the run completed; nothing is undone yet
  kUndoing,    // an undo has begun and may have done part of its work
};

// An old board file kept in the hidden directory; `name` is empty when the
// board had no such file.
struct KeptOldFile {
  std::string name;
  FileKey identity;
  friend bool operator==(const KeptOldFile&, const KeptOldFile&) = default;
};

struct UndoRecord {
  DirectoryKey board;  // the board directory it belongs to
  UndoStage stage = UndoStage::kConverted;
  KeptOldFile old_index;
  KeptOldFile old_count;
  ContentDigest new_index;
  ContentDigest new_count;
  ExportDigest converted;
  std::vector<CreatedArticle> created;  // by name
};

// What the log `log` of a complete run tells an undo. False, leaving
// `record` as it was, when it is not a complete run's: a stage before
// kRenaming or kFinished, no export or digest of a new board file, an
// article file made and never closed.
bool undo_record_of(const RunJournal& log, UndoRecord& record);

enum class UndoRecordOutcome {
  kRead,        // `record` holds the board's record
  kNone,        // there is none: no hidden directory, or no record in it
  kUnreadable,  // one is there but cannot be read whole, or the hidden
                // directory is no directory of its own
};

struct FoundUndoRecord {
  UndoRecordOutcome outcome = UndoRecordOutcome::kNone;
  UndoRecord record;
  std::unique_ptr<Directory> hidden;  // the hidden directory, open, when there is one
  std::string bytes;                  // kRead: the log's whole records
};

// An article the last completed run converted: its number and the stem of
// its article file in data.
struct ConvertedArticle {
  std::int32_t number = 0;
  std::string stem;
  friend bool operator==(const ConvertedArticle&, const ConvertedArticle&) = default;
};

// The articles the run of `record` converted, lowest number first: for a
// map of the old board's numbers to the new board's files.
std::vector<ConvertedArticle> converted_articles(const UndoRecord& record);

// Reads the undo record of the board directory `board`; creates nothing.
FoundUndoRecord read_undo_record(FileSystem& files, Directory& board);

// Marks the undo of the record `found` begun: its log with the record
// `stage undoing` after it, written under a temporary name and flushed,
// replaces it in one step, and the directory is flushed. The host's refusal
// when that failed: the record is then as it was.
HostStatus mark_undo_begun(FileSystem& files, FoundUndoRecord& found);

// The old board files `record` keeps in the hidden directory, by name and
// identity.
std::vector<JournalBoardFile> kept_files_of(const UndoRecord& record);

// The undo record of a completed run, in two steps, so that all it holds is
// on the disk before the renames are decided and a run killed between them
// is completed with it. prepare_undo_record enters in the run's journal what
// its log lacks of an undo record: the new board files' bytes, the export as
// the run leaves it (changes.converted), and the previous record's kept files as
// the previous generation (kPrevious, left in changes.previous_kept); the
// journal's refusal on failure. commit_undo_record, once both renames are
// made and entered, removes the old files the previous record kept and then
// makes the journal the board's undo record (one rename over the previous
// record). False when it could not be put in place: the previous record is then
// removed as well, since it no longer tells the last completed run, and so
// are this run's kept files. Every file that cannot be removed is reported.
// The writer calls prepare_undo_record once the old files are kept; the run
// calls commit_undo_record.
HostStatus prepare_undo_record(FileSystem& files, Directory& board, BoardChanges& changes);
bool commit_undo_record(FileSystem& files, BoardChanges& changes, RunReport& report);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_UNDO_RECORD_H_
