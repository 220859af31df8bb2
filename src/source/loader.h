// Reading an export: its wrapped lines joined in memory, then every logical
// line cleaned, decoded and parsed into the article table.
#ifndef TOLMERE_SOURCE_LOADER_H_
#define TOLMERE_SOURCE_LOADER_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/content_hasher.h"
#include "platform/file_system.h"
#include "source/article_table.h"
#include "source/decoding.h"
#include "source/line_parser.h"
#include "source/normaliser.h"

namespace tolmere {

// What loading found beside the articles themselves. Line numbers count the
// logical lines of the joined export from 1, as the rewritten file has them.
struct LoadStats {
  std::int32_t last_number_lines = 0;  // "conf.LastNum" lines
  NumberSample unknown_key;            // lines whose key matched no key word
  NumberSample other_conf;             // "conf" lines other than the last number
  NumberSample no_number;              // lines with no digit in their number part
  NumberSample out_of_range;           // lines for a number below 0 or above 9,999
  NumberSample article_zero;           // field lines of article 0, which no board holds
  NumberSample above_last;             // field lines of articles above last_number
  bool begins_with_bom = false;        // the export begins with a UTF-8 byte-order mark
  bool raw_utf8 = false;               // its bytes as they stand read as UTF-8, not code page 949
  bool decoded_utf8 = false;           // its decoded values, taken as a whole, read so
};

// What the bytes of the lines say about their encoding, before and after
// their URL encoding is undone.
struct LineTallies {
  EncodingTally raw;
  EncodingTally decoded;
};

enum class ExportOutcome {
  kLoaded,        // read to its end and loaded: the table holds the board
  kCannotOpen,    // the export cannot be opened for reading
  kNotReadToEnd,  // a read error part-way, or a length the host cannot tell
  kChanged,       // its size or modification time changed while it was read, or
                  // fewer or more bytes came than its size: another program wrote it
  kNotAnExport,   // no line of it is a "conf.LastNum" line: some other file
};

// An export opened once: the directory the file really lives in (a symbolic
// link to it followed), its name there, the open file and what the host knew
// of it at the open. The rewrite goes through the same directory and
// replaces the name only while it still names this file.
struct ExportFile {
  std::unique_ptr<Directory> dir;
  std::string name;
  std::unique_ptr<InputFile> file;  // open until read_export has read it
  FileIdentity identity;
};

// An export opened, or why not: the host's refusal, or a link at its path
// that another user made (FileSystem::resolve_links follows none of those).
struct OpenedExport {
  std::unique_ptr<ExportFile> handle;  // set only when it opened
  HostStatus status;
  bool untrusted_link = false;

  explicit operator bool() const { return handle != nullptr; }
  ExportFile* operator->() const { return handle.get(); }
};

// Opens the export at `path` for reading. Fails when it cannot be opened or
// is not a regular file, and changes nothing when the link there is not one
// a run follows.
OpenedExport open_export(FileSystem& files, const std::filesystem::path& path);

// An export as read: the outcome, and for kLoaded and kNotAnExport the
// loaded text, what loading found and the digest of the bytes read. The
// loaded text holds the decoded lines back to back: the bodies in the table
// refer to it, so it must outlive their use.
struct ExportContent {
  ExportOutcome outcome = ExportOutcome::kCannotOpen;
  KeptText text;
  LoadStats stats;
  // For kLoaded and kNotAnExport, what tells this export again: the size and
  // hash of its bytes as read, and the size and hash of the joined text (one
  // field per logical line, an LF between two lines), as the rewrite writes
  // it but for its line ends.
  ContentDigest bytes;
  std::uint64_t joined_size = 0;
  std::uint64_t joined_hash = 0;
  LongLines long_lines;  // what the rewrite of these bytes needs of their longest lines
};

// Reads the opened export once, whole, joins its wrapped lines as they come
// and loads every logical line into `table` as soon as it is whole, counting
// each in table.line_count; then closes it. The export takes at most its own
// size in memory, once, and no more than its decoded lines and one read
// once they are loaded. The file is read whole only when as many bytes came
// as its size at the open and its size and modification time at the end are
// those at the open. The file is not changed. Prints nothing: the caller
// reports the outcome. On kNotReadToEnd and kChanged the table is cleared
// (ArticleTable::clear) and nothing else is kept.
ExportContent read_export(ExportFile& source, ArticleTable& table);

// open_export and read_export in one, the opened file given up.
ExportContent read_export(FileSystem& files, const std::filesystem::path& path, ArticleTable& table);

// Loads the logical lines of `joined` (LF between lines) into `table`, each
// line taken whole and decoded in place, with no copy: the bodies in the
// table refer to `joined`. Adds what it finds to `stats`; the lines of
// article 0 and above last_number are those of this text, against the
// last_number it leaves. Stops before the next line once an interrupt is
// noted (interrupt_requested).
void load_joined(std::string& joined, ArticleTable& table, LoadStats& stats);

// The three steps every source line takes, in place: strip_line_end,
// url_decode, parse_line. With `tallies`, the line is added to them as it
// stands and once decoded. Does not count the line. A body stored refers to
// the line's bytes.
// With `decoded_size`, sets it to the length of the decoded line, the bytes
// from `line` on that a body stored may refer to.
ParsedLine load_line(ArticleTable& table, char* line, std::size_t size, LineTallies* tallies = nullptr,
                     std::size_t* decoded_size = nullptr);
ParsedLine load_line(ArticleTable& table, std::string& line, LineTallies* tallies = nullptr);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_LOADER_H_
