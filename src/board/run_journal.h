// The records of a run's log: what a later run needs to recover a run that
// did not finish, and, once the run is complete, what --undo takes back and
// what tells the export the run converted, as lines of bytes appended one by
// one. While the run is at work its log is the journal; once both renames
// are made it becomes the board's undo record (undo_record.h) as it is.
//
// Every record is one line, its fields separated by single blanks, ending in
// the XXH3 hash (16 hex digits) of everything before that last blank, and an
// LF. Names are kept as hex digits of their bytes, so that any byte a name
// holds survives. The first record says the format's version, the board
// directory the journal belongs to (its DirectoryKey: a journal moved to
// another board is not that board's) and names the run; the others follow in
// the order things happened:
//
//   tolmere-journal <version> <volume> <inode> <run>   the journal of one run
//   export-directory <path> <volume> <inode>   the export's directory: the one path a
//                                          journal holds, acted in only while the
//                                          directory there has this key
//   temporary <place> <name>               a temporary file the run makes in `place`
//                                          (board, hidden or export), entered before
//                                          the file is made
//   board <role> <name> <device> <inode>   a file of the board's (as entered before, in
//                                          the place of its role): the new index.cgi or
//                                          count.cgi under its temporary name, the old
//                                          index.cgi or count.cgi kept in the hidden
//                                          directory, the export's rewrite; entered
//                                          once it exists
//   board-closed <role> <size> <hash>      the new index.cgi or count.cgi once flushed:
//                                          its bytes
//   export <device> <inode> <joined hash> <size> <hash>
//                                          the export as the run leaves it: what tells
//                                          it again
//   creating <name>                        an article file in data, right before its create
//   created <number> <name> <device> <inode>   the article file of article `number`,
//                                          right after its create
//   closed <name> <size> <hash>            the same file after its close: its bytes
//   stage <stage>                          how far the run got, or an undo of it
//   previous <name> <device> <inode>       an old board file the last completed run
//                                          keeps in the hidden directory, entered
//                                          before the renames are decided: once this
//                                          run is complete its undo record takes that
//                                          run's place, and the file goes
//
// Every name is a plain name of a form the run gives its files in that
// place: a temporary name (replace_file.h) in the board directory, the
// hidden directory and the export's directory, an article name in data, and
// in the hidden directory the names of the kept old board files
// (kept_file.h).
// A record that does not end in an LF is torn; one whose hash is wrong
// failed its check; one whose fields or names are wrong is corrupt. A power
// cut may tear the last record a run handed to the host: torn or failing
// its check, the last record of a journal is taken as never written, and
// the journal as ending before it. Anywhere else, and a corrupt record
// anywhere, makes the journal corrupt; a journal of another version is not
// read at all. A corrupt journal is never acted on.
#ifndef TOLMERE_BOARD_RUN_JOURNAL_H_
#define TOLMERE_BOARD_RUN_JOURNAL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content_hasher.h"
#include "platform/file_system.h"

namespace tolmere {

// Version 1, without the board's key and with whole paths, was written by
// tolmere 1.2; versions 2 (the old board files kept under temporary names)
// and 3 (the undo record a file of its own format), by the builds of 1.3
// before its release.
inline constexpr std::uint32_t kJournalVersion = 4;
// The first field of a journal's first record, whatever its version.
inline constexpr std::string_view kJournalMagic = "tolmere-journal";

// How far a run got, in the order it gets there: the one state of a run
// (run_progress.h, whose table says which step moves it from which stage to
// which). The log keeps the stages up to kUndoing; the rest are in memory
// only.
enum class RunStage {
  kStarted,          // before its first change of any file
  kExportRewritten,  // the export's rewrite is settled, done or not
  kBoardFlushed,     // every new file is on the disk, the renames not begun
  kRenaming,         // the renames have begun: count.cgi first, then index.cgi
  kRenamed,          // both new files are in place: the run is complete, and its log
                     // is (or becomes) the board's undo record
  kFinished,         // the run is over and changed nothing; nothing is left to recover
  kUndoing,          // an undo of the complete run has begun (only in an undo record)
  // In memory only:
  kNone,           // nothing changed yet: no journal
  kCountRenamed,   // the new count.cgi in place, index.cgi not yet (the log says kRenaming)
  kRecorded,       // complete, and its journal became the board's undo record
  kUnrecorded,     // complete, but no undo record tells it
};

// Whether the log keeps `stage`.
constexpr bool is_logged(RunStage stage) { return stage <= RunStage::kUndoing; }

// The device and inode (Windows: volume serial and file index) of a file:
// the part of a FileIdentity that the journal keeps.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

// The key of `identity`.
inline FileKey key_of(const FileIdentity& identity) { return FileKey{identity.device, identity.inode}; }

// The key a record keeps as two decimal fields; nothing when either is no
// plain decimal number.
std::optional<FileKey> file_key_of(std::string_view device, std::string_view inode);

enum class RecordKind {
  kHeader,
  kTemporary,
  kCreated,
  kClosed,
  kStage,
  kBoardFile,
  kCreating,
  kExportDirectory,
  kPrevious,
  kBoardClosed,
  kExport,
};

// The directory a temporary file is made in.
enum class TemporaryPlace {
  kBoard,   // the board directory
  kHidden,  // the board's hidden directory
  kExport,  // the export's directory, named by the export-directory record
};

// What a kBoardFile record's file is.
enum class BoardFileRole {
  kNewIndex,   // the new index.cgi under its temporary name
  kNewCount,   // the new count.cgi under its temporary name
  kKeptCount,  // the old count.cgi, kept in the hidden directory
  kKeptIndex,  // the old index.cgi, kept in the hidden directory
  kExportTemporary,  // the export's rewrite under its temporary name, beside the export
};

// Where the temporary file of `role` is made.
TemporaryPlace place_of(BoardFileRole role);

// What tells an export again: its identity as the run left it, the hash of
// its joined content, and the size and hash of the bytes the run left in it
// (its rewrite, or the bytes read when it could not be rewritten).
struct ExportDigest {
  FileKey identity;
  std::uint64_t joined_hash = 0;
  ContentDigest bytes;
  friend bool operator==(const ExportDigest&, const ExportDigest&) = default;
};

struct JournalRecord {
  RecordKind kind = RecordKind::kHeader;
  std::uint32_t version = kJournalVersion;        // kHeader
  std::string run;                                // kHeader: the run's tag, a word of [0-9a-z]
  DirectoryKey directory;                         // kHeader: the board's; kExportDirectory: the export's
  TemporaryPlace place = TemporaryPlace::kBoard;  // kTemporary
  std::string name;                               // kTemporary, kCreating, kCreated, kWritten, kBoardFile,
                                                  // kPrevious: the file's plain name; kExportDirectory:
                                                  // the path
  FileKey identity;                               // kCreated, kBoardFile, kPrevious
  BoardFileRole role = BoardFileRole::kNewIndex;  // kBoardFile, kBoardClosed
  std::uint64_t size = 0;                         // kClosed, kBoardClosed
  std::uint64_t hash = 0;                         // kClosed, kBoardClosed: content_hash of its bytes
  RunStage stage = RunStage::kStarted;            // kStage
  std::int32_t number = 0;                        // kCreated: the article's, 1 to 9,999
  ExportDigest converted;                         // kExport

  friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

// The record as one line, LF included.
std::string serialise(const JournalRecord& record);

// The bytes of the three records a run enters for one article file, named
// `name`, of `identity` and `size` bytes: creating, created and closed.
std::uint64_t article_records_size(std::string_view name, const FileKey& identity, std::uint64_t size);

enum class RecordOutcome {
  kRecord,        // `record` holds it
  kTorn,          // no LF at its end
  kCorrupt,       // a wrong hash, an unknown kind or a malformed field
  kOtherVersion,  // a header of another version than kJournalVersion
};

// Reads the one record at the start of `line` (up to and with its LF).
RecordOutcome parse_record(std::string_view line, JournalRecord& record);

// An article file as the journal has it.
struct JournalFile {
  FileKey identity;
  std::int32_t number = 0;  // its article's
  bool closed = false;      // a kClosed record came: size and hash are known
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// A temporary file of the board as the journal has it, in the place of
// its role.
struct JournalBoardFile {
  std::string name;
  FileKey identity;
  friend bool operator==(const JournalBoardFile&, const JournalBoardFile&) = default;
};

// A temporary file the run entered, by its place and name.
struct JournalTemporary {
  TemporaryPlace place = TemporaryPlace::kBoard;
  std::string name;
  friend bool operator==(const JournalTemporary&, const JournalTemporary&) = default;
};

// The export's directory as the journal has it.
struct JournalDirectory {
  std::string path;  // the path's bytes (name_bytes)
  DirectoryKey key;
  friend bool operator==(const JournalDirectory&, const JournalDirectory&) = default;
};

// A whole journal as read.
struct RunJournal {
  std::uint32_t version = kJournalVersion;
  std::string run;
  DirectoryKey board;                             // the board directory it belongs to
  std::optional<JournalDirectory> export_directory;
  std::vector<JournalTemporary> temporaries;  // in the order they were made
  std::map<std::string, JournalFile> files;  // by name
  std::map<BoardFileRole, JournalBoardFile> board_files;
  // The new index.cgi's and count.cgi's bytes (kNewIndex, kNewCount), once flushed.
  std::map<BoardFileRole, ContentDigest> closed_board;
  std::optional<ExportDigest> converted;  // the export as the run left it
  // Names of article files entered before their create and never after it:
  // the run was killed in between, and whether the file was made is not known.
  std::set<std::string> creating;
  RunStage stage = RunStage::kStarted;  // the last stage recorded
  // The last completed run's kept old board files, in the hidden directory:
  // the previous generation, which goes once this run is complete.
  std::vector<JournalBoardFile> previous;
  // The bytes of its whole records, from the first: the log without a torn
  // last record.
  std::size_t whole_size = 0;
};

enum class JournalOutcome {
  kWhole,         // every record read, but for a torn last one
  kTorn,          // not even the first record is whole: nothing was done under it
  kCorrupt,       // some record is corrupt, the first is not a header, a header comes
                  // twice, a kClosed names no created file, a kBoardFile comes twice
                  // for one role or names no temporary of its place, a kBoardClosed
                  // names no new board file or comes twice, an export temporary comes
                  // before the export's directory, or that or kExport comes twice
  kOtherVersion,  // the journal is of another version
};

// Reads a whole journal. Only kWhole fills `journal`; any other outcome
// leaves it as it was, since such a journal must not be acted on.
JournalOutcome parse_journal(std::string_view bytes, RunJournal& journal);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RUN_JOURNAL_H_
