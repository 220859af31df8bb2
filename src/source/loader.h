// Loading a normalised source file into the article table.
#ifndef TOLMERE_SOURCE_LOADER_H_
#define TOLMERE_SOURCE_LOADER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

enum class LoadOutcome {
  kLoaded,      // the file was opened and read to its end
  kCannotOpen,  // the file cannot be opened for reading; the table is untouched
  kReadError,   // reading stopped at a read error: the table holds only part of the board
};

// Reads the file at `path` line by line (pieces of at most kLinePiece bytes),
// cleaning, decoding and parsing each into `table` and counting every line in
// table.line_count. Prints nothing: the caller reports the outcome.
LoadOutcome load_source(FileSystem& files, const std::filesystem::path& path, ArticleTable& table);

// The three steps every source line takes, in place: strip_line_end,
// url_decode, parse_line. Does not count the line. Returns what parse_line
// returns: the number of the record the line stored into, if any.
std::optional<std::int32_t> load_line(ArticleTable& table, std::string& line);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_LOADER_H_
