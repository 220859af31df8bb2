// The undo record: what the last completed run in a board changed, kept in
// the hidden directory so that `tolmere --undo` can put the board back as it
// was before that run, and so that the same export is not converted twice.
//
// It is one file, `.tolmere/undo`, in the line format of record_line.h, and
// is only ever replaced whole (a temporary file, flushed and renamed over
// it). Its records, in this order:
//
//   tolmere-undo <version> <volume> <inode>          the board directory's key
//   stage <converted|undoing>                        undoing: an undo has begun
//   old-index <name> <device> <inode>   or  old-index -   the old index.cgi kept
//   old-count <name> <device> <inode>   or  old-count -   the old count.cgi kept
//   new-index <size> <hash>                          index.cgi as the run wrote it
//   new-count <size> <hash>                          count.cgi likewise
//   export <device> <inode> <joined hash> <size> <hash>   the export converted
//   created <number> <name> <device> <inode> <size> <hash>
//                                                    each article file the run made,
//                                                    with its article's number
//   end <number of created records>
//
// The kept old files are hard links (or copies) in the hidden directory
// under the names given there, "index.cgi.<run tag>" and
// "count.cgi.<run tag>" (kept_name); the created files are named as article
// files in data. A record that names anything else is not read.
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
// Version 1, without the board's key, was written by tolmere 1.2; version
// 2, with the kept files under temporary names and no article numbers, by
// the builds of 1.3 before its release.
inline constexpr std::uint32_t kUndoRecordVersion = 3;
// The first field of an undo record, whatever its version.
inline constexpr std::string_view kUndoRecordMagic = "tolmere-undo";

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

// What tells an export again: its identity as the run left it, the hash of
// its joined content, and the size and hash of the bytes the run left in it
// (its rewrite, or the bytes read when it could not be rewritten).
struct ExportDigest {
  FileKey identity;
  std::uint64_t joined_hash = 0;
  ContentDigest bytes;
  friend bool operator==(const ExportDigest&, const ExportDigest&) = default;
};

struct UndoRecord {
  DirectoryKey board;  // the board directory it belongs to
  UndoStage stage = UndoStage::kConverted;
  KeptOldFile old_index;
  KeptOldFile old_count;
  ContentDigest new_index;
  ContentDigest new_count;
  ExportDigest converted;
  std::vector<CreatedArticle> created;
};

// The record as the bytes of its file.
std::string serialise(const UndoRecord& record);
// The bytes the created line of `file` adds to a record.
std::uint64_t created_line_size(const CreatedArticle& file);

// Reads a whole record. False, leaving `record` as it was, when the bytes
// are not one whole record of this version (torn, corrupt, of another
// version, or with anything after its end).
bool parse_undo_record(std::string_view bytes, UndoRecord& record);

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

// Replaces the record in `hidden` with `record` in one step and flushes the
// directory. The host's refusal when that failed: the previous record is
// then as it was.
HostStatus write_undo_record(FileSystem& files, Directory& hidden, const UndoRecord& record);

// The old board files `record` keeps in the hidden directory, by name and
// identity.
std::vector<JournalBoardFile> kept_files_of(const UndoRecord& record);

// The undo record of a completed run, in two steps, so that the record is
// on the disk before the renames are decided and a run killed between them
// is completed with it. prepare_undo_record writes the record of the run whose changes are in
// `changes` (kept old files, digests, article files) under a temporary name
// in the hidden directory, flushed, named in the run's journal as its
// temporary and then as kNewUndo, and leaves it in changes.pending_undo;
// the previous record's kept files are entered in the journal as the
// previous generation (kPrevious) and left in changes.previous_kept;
// the host's refusal on failure, with nothing left. commit_undo_record,
// once both renames are made, puts it in place of the board's record and
// removes the old files the previous record kept. False when it could not
// be put in place: the previous record is then removed as well, since it no
// longer tells the last completed run, and so are this run's kept files.
// Every file that cannot be removed is reported.
HostStatus prepare_undo_record(FileSystem& files, Directory& board, BoardChanges& changes,
                               const ExportDigest& converted);
bool commit_undo_record(FileSystem& files, BoardChanges& changes, RunReport& report);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_UNDO_RECORD_H_
