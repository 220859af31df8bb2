// Writing the target board's files: index.cgi, count.cgi and one article file
// per article in `data`, in display order, completely or not at all.
#ifndef TOLMERE_BOARD_BOARD_FILES_H_
#define TOLMERE_BOARD_BOARD_FILES_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/run_journal.h"
#include "board/run_progress.h"
#include "board/run_report.h"
#include "platform/content_hasher.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "source/article_table.h"

namespace tolmere {

class JournalWriter;
struct KeptLines;

inline constexpr std::string_view kMarkerLine = "<!--EOF-->\n";
inline constexpr std::string_view kIndexName = "index.cgi";
inline constexpr std::string_view kCountName = "count.cgi";
// The run's own hidden directory in the board directory.
inline constexpr std::string_view kHiddenDirName = ".tolmere";

// What the writing pass did, article by article.
struct BoardSummary {
  std::int32_t written = 0;                      // articles with an index line and an article file
  std::int32_t threads = 0;                      // of those, articles that open a thread
  std::int32_t replies = 0;                      // articles that reply to another
  std::int32_t orphan_replies = 0;               // replies whose parent was not written before them:
                                                 // absent, not converted, or numbered higher
  std::int32_t absent = 0;                       // numbers no line of the export names
  std::vector<std::int32_t> undated;             // articles present but without a usable date,
                                                 // by number, lowest first
  std::int32_t above_limit = 0;                  // numbers above 9,999 up to last_number
  std::int32_t date_used_up = 0;                 // articles whose date has no free name left: they
                                                 // fail the run and are not counted as not converted
  std::array<NumberSample, kCutFieldCount> cut;  // written articles, by CutField, lowest first
  NumberSample irregular_dates;                  // written articles whose date is not 14 digits,
                                                 // lowest first

  std::int32_t undated_count() const { return static_cast<std::int32_t>(undated.size()); }
  std::int32_t not_converted() const { return absent + undated_count() + above_limit; }
};

// What the writing pass will count for `table`, counted before it runs from
// the table alone: the articles it writes (`written`: each present article
// 1 to 9,999 that gets a name, one whose date's names are used up counted as
// written) and the numbers it does not convert (`absent`, `undated`,
// `above_limit`). The rest stays 0.
BoardSummary expected_summary(const ArticleTable& table);

enum class BoardOutcome {
  kReplaced,            // the new board is in place and on the disk
  kReplacedNotFlushed,  // in place, but the board directory could not be flushed afterwards
  kLeftAsItWas,         // something failed: the old index.cgi and count.cgi are untouched
                        // and this run's article files are removed
  kNotRestored,         // index.cgi could not be put in place after count.cgi, and the old
                        // count.cgi could not be put back either
};

// The board's own files as the preflight found them: each absent, or a
// regular file of this identity.
struct OldBoard {
  std::optional<FileIdentity> index;
  std::optional<FileIdentity> count;
  // For a merged run, the lines of the two to keep ahead of the converted
  // ones (see kept_lines.h); null for a plain run.
  const KeptLines* kept = nullptr;
};

struct BoardResult {
  BoardOutcome outcome = BoardOutcome::kLeftAsItWas;
  BoardSummary summary;
};

// An article file this run created: its name in `data` and identity, taken
// right after its create, then its size and hash, once it was closed whole.
struct CreatedArticle {
  std::string name;
  FileKey identity;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool closed = false;  // closed whole: size and hash are known
  std::int32_t number = 0;  // the article's number, 1 to 9,999
};

// What a writing pass has changed so far. The caller keeps it, so that a run
// cut short by a failed allocation (std::bad_alloc out of the pass, whose
// own pending index.cgi and count.cgi are then removed as it unwinds) can
// still take back the rest with roll_back_in_memory (playback.h).
struct BoardChanges {
  // This run's article files, in the order they were created. Room for every
  // article is reserved before the first is created, so that recording one
  // allocates nothing.
  std::vector<CreatedArticle> created;
  // How far the run got, and its journal, when it keeps one: every
  // temporary file and article file is entered in it, and the stages of the
  // writing pass as the pass moves through them.
  RunProgress progress;
  // The run's tag, which names the old board files it keeps (kept_name);
  // a fresh one when empty.
  std::string run;
  // Set as the renames begin, for the closing line of a run cut short
  // between them: how many articles were written and how many not converted.
  std::int32_t written = 0;
  std::int32_t not_converted = 0;
  // While the renames are made: the hidden directory and the name there of
  // the old count.cgi kept (empty when there was none); set up before the
  // renames, so that a run cut short between them can put the old one back.
  std::unique_ptr<Directory> hidden;
  std::string kept_count;
  // The old index.cgi, kept the same way (empty when there was none), and
  // the identities of the two kept files. Once the new board is in place
  // both stay kept, for an undo of the run.
  std::string kept_index;
  FileKey kept_count_identity;
  FileKey kept_index_identity;
  // What the new index.cgi and count.cgi hold, once flushed.
  ContentDigest new_index;
  ContentDigest new_count;
  // The export as the run leaves it: with a journal, the writer enters it
  // (prepare_undo_record, undo_record.h) right before the renames are
  // decided, with all else the journal needs to be the run's undo record. A
  // failure gives the renames up.
  ExportDigest converted;
  // The old board files the last completed run keeps, read with its undo
  // record when this run's is prepared: they go once this one is in place.
  std::vector<JournalBoardFile> previous_kept;
};

// The permission bits (POSIX) of new article files: the read and write
// bits of the board's index.cgi where there is one, as the new index.cgi
// keeps its bits; nothing where there is none, so that they keep what the
// umask gives.
std::optional<std::uint32_t> article_file_mode(const OldBoard& old);
// The bits of `data` when the run makes it, the directory having been made
// with the bits `made` (0777 less the umask): those of its article files,
// or with no index.cgi the umask's read and write bits, plus search
// wherever read is given.
std::uint32_t data_directory_mode(const OldBoard& old, std::uint32_t made);

// Writes the board in the board directory `board`: places the articles 1 to
// last_number (at most 9,999) in display order and writes each one, creating
// its article file in `data` and its lines in new index.cgi and count.cgi
// files, which are written under temporary names. Every position is visited
// whatever fails on the way. Only when nothing failed are the files flushed
// to the disk and the new count.cgi and then index.cgi renamed over the old
// ones; they keep the permission bits, owner and group of the old files in
// `old`. The article files take article_file_mode's bits. Before the renames the old count.cgi and index.cgi are kept by hard
// links (or copies made through the open files) in the hidden directory:
// count.cgi to be put back by a rename should the index.cgi rename fail,
// and both, once the new board is in place, for an undo (their names are
// left in `changes`; a failed pass removes them). Sets each article's
// file_stem. Both directories must stay open for the call.
//
// With old.kept, the new files begin with its lines after their markers,
// its names are taken for no article, and right before the old files are
// kept and again right before the renames the two are checked to hold the
// bytes it was read from (still_as_read): otherwise the pass fails as a
// failure does, reported once (board_changed).
//
// An interrupt (interrupt_requested) is looked for before each article and
// once more right before the renames; one found there ends the pass as a
// failure does (kLeftAsItWas), with nothing reported. Once the renames have
// begun an interrupt no longer stops the pass.
BoardResult write_board_files(FileSystem& files, ArticleTable& table, Directory& board, Directory& data,
                              const OldBoard& old, RunReport& report, BoardChanges& changes);

// Writes `value` with LF as "<br>", "|" as "&#124;" and CR left out; every
// other byte unchanged. Returns false when the stream refused a write.
bool emit_escaped(OutputFile& out, std::string_view value);
// The bytes emit_escaped writes for `value`.
std::uint64_t escaped_size(std::string_view value);

// The bytes the writer writes for an article that gets a name: its article
// file's line (with escaping), its index line and its count line.
std::uint64_t article_line_size(const ArticleRecord& record);
std::uint64_t index_line_size();
std::uint64_t count_line_size(std::int32_t access);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_BOARD_FILES_H_
