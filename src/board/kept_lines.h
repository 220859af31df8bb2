// The articles index.cgi lists now, kept by a merged run (--merge): its
// lines after the marker and count.cgi's beside them, read once before the
// run changes anything and checked again right before the renames.
//
// A merged board's index.cgi is the marker, the kept lines byte for byte and
// in their order, then the converted articles' lines; count.cgi the same.
// The stems of the kept lines count as taken names for the conversion.
#ifndef TOLMERE_BOARD_KEPT_LINES_H_
#define TOLMERE_BOARD_KEPT_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "board/board_files.h"
#include "platform/content_hasher.h"
#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

struct KeptLines {
  std::string index;  // index.cgi's lines after the marker, each ended by LF
  std::string count;  // count.cgi's likewise, as many
  std::int32_t articles = 0;
  // The article file names ("<stem>.cgi") the kept lines name: no article
  // of the run is given one of them, whether or not its file is in data.
  std::unordered_set<std::string> taken;
  // index.cgi and count.cgi as they were read, whole.
  ContentDigest index_read;
  ContentDigest count_read;
};

enum class KeptLinesOutcome {
  kRead,        // `lines` holds the articles to keep
  kNothing,     // no index.cgi, or one with the marker alone: a plain run
  kUnreadable,  // index.cgi or count.cgi (`file`) cannot be read to its end
  kNoCount,     // index.cgi lists articles and there is no count.cgi beside it
  kNoMarker,    // `file` does not begin with the marker line
  kLineCounts,  // count.cgi's lines after the marker are not as many (`count_lines`) as index.cgi's
  kBadLine,     // index.cgi's line `line` (counted from 1, the marker too) does not begin with a stem and a bar
  kStemTwice,   // index.cgi lists `stem` twice
};

struct ReadKeptLines {
  KeptLinesOutcome outcome = KeptLinesOutcome::kNothing;
  KeptLines lines;
  std::string_view file;  // kIndexName or kCountName, for kUnreadable and kNoMarker
  std::int32_t count_lines = 0;
  std::int32_t line = 0;
  std::string stem;
};

// Reads the board's index.cgi and count.cgi, each absent or the regular
// file `old` names, for a merged run. A last line without its LF is kept
// with one added.
ReadKeptLines read_kept_lines(FileSystem& files, Directory& board, const OldBoard& old);

// True when index.cgi and count.cgi still hold the bytes `kept` was read
// from (their size and hash).
bool still_as_read(FileSystem& files, Directory& board, const KeptLines& kept);

// How many article lines the index file `index` holds: its lines after the
// marker (a last line without LF counts).
std::int32_t listed_articles(std::string_view index);

// How many of the article lines of the index file `old_index` name no
// article the writing pass gave `table` (a line that names no stem counts):
// the articles a new index.cgi no longer lists.
std::int32_t no_longer_listed(std::string_view old_index, const ArticleTable& table);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_KEPT_LINES_H_
