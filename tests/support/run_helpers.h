// What the tests expect of a run, written out once: the converter's first
// lines, the loader's summary and the small exports the tests convert.
#ifndef TOLMERE_TESTS_SUPPORT_RUN_HELPERS_H_
#define TOLMERE_TESTS_SUPPORT_RUN_HELPERS_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "run/console_texts.h"
#include "run/exit_status.h"

namespace tolmere::testing {

// The banner and the blank line after it, first of every run, byte for byte.
extern const std::string kBanner;

// The loader's two summary lines in code page 949: the number of lines read
// and the last article number. Like every expected text here, from the kept
// texts (support/fixture_texts.h), not from the converter's table.
std::string summary(int lines, std::int32_t last);

// The board directory `dir` as the closing lines name it.
std::string board_text(const std::filesystem::path& dir);

// Stands in an expected text for the board directory of a test that makes
// it only later; with_board puts board_text(dir) in its place.
extern const std::string kBoardMark;
std::string with_board(std::string text, const std::filesystem::path& dir);

// What a run in the board directory `from` said, as a run in `to` says it:
// board_text(from) replaced by board_text(to).
std::string moved_to(std::string out, const std::filesystem::path& from, const std::filesystem::path& to);

// The closing line of a run that wrote its board in the directory `board`
// (board_text or kBoardMark): articles written, numbers not converted and,
// of those, articles without a usable date, in code page 949; with
// `unlisted`, the articles the board's index.cgi listed before that the new
// one no longer lists.
std::string closing(const std::string& board, std::int32_t written, std::int32_t not_converted,
                    std::int32_t undated = 0, std::int32_t unlisted = 0);

// How many lines of `out` begin as the kept text `text` does in code page
// 949, whatever its arguments: with its bytes up to its first argument.
int lines_starting_as(std::string_view out, Text text);

// The example export of twelve physical lines, as tests/fixtures/overview.asc
// holds it: three articles, the last absent, and a body wrapped over two
// lines. Converted, it gives kExampleArticle1 and kExampleArticle2.
extern const std::string kExampleExport;
// kExampleExport rewritten with every field on one line: eleven lines.
extern const std::string kExampleExportJoined;
// The article files of articles 1 (199910160000.cgi) and 2 (199910160001.cgi).
extern const std::string kExampleArticle1;
extern const std::string kExampleArticle2;

// The board an earlier run left in a board directory: index.cgi listing one
// article, count.cgi with its access count, and the article's file in data.
extern const std::string kEarlierIndex;
extern const std::string kEarlierCount;
extern const std::string kEarlierArticle;  // data/199901010000.cgi

// Lays out that earlier board in `dir`, making data if need be.
void lay_out_earlier_board(const std::filesystem::path& dir);

// The smallest export that converts to an article: article 1 of 1 March 2003,
// one field a line, without line ends.
extern const std::vector<std::string> kOneArticleLines;

// What one run of the converter in this process returned and said.
struct InProcessRun {
  ExitStatus status = ExitStatus::kSucceeded;
  std::string out;  // standard output, byte for byte (code page 949)
  std::string err;  // standard error
};

// Runs the converter in this process on `files` with `arguments`, a fresh
// run state and consoles that keep what is said.
InProcessRun run_in_process(FileSystem& files, const std::vector<std::string>& arguments);

// The same in the board directory `dir`, through the host's file system
// rooted there.
InProcessRun run_in(const std::filesystem::path& dir, const std::vector<std::string>& arguments);

// `lines` as an export file holds them, each ended by CR LF.
std::string export_bytes(const std::vector<std::string>& lines);

// The lines a terminal shows after it was sent `bytes`, one byte a column: a
// CR goes back to the line's start and what follows overwrites it, an LF
// ends the line. Blanks at the end of a line are left out, as a screen
// shows none; a last line without LF counts when anything is on it.
std::vector<std::string> screen_lines(std::string_view bytes);

// The lines of `bytes`, each without its LF; a last line without LF counts
// when it is not empty.
std::vector<std::string> lines_of(std::string_view bytes);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_RUN_HELPERS_H_
