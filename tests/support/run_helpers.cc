/*
 * Supplies expected texts and sample boards, and runs the converter inside the test process.
 * Expected messages come from fixture_text in code page 949, with counts and the board's directory
 * filled in. run_in roots a file system in a directory and hands it to run_in_process, which
 * collects the status and both outputs; screen_lines and lines_of cut such output into lines to
 * compare.
 */
#include "support/run_helpers.h"

#include "run/run.h"
#include "support/fixture_texts.h"
#include "support/rooted_file_system.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere::testing {

const std::string kBanner = "Tolmere 1.2 for Pellista 1.175 - programming by Rundle\n\n";

std::string summary(int lines, std::int32_t last) {
  return fixture_text(Text::kLineCount, ConsoleEncoding::kCp949, lines) +
         fixture_text(Text::kLastNumber, ConsoleEncoding::kCp949, last);
}

std::string board_text(const std::filesystem::path& dir) { return path_bytes(strip_trailing_separator(dir)); }

const std::string kBoardMark = "@BOARD@";

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the text just put in, so changing /t/b to /t/b/c does not find its
  // own result again. `from` must not be empty, as it would match everywhere without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string with_board(std::string text, const std::filesystem::path& dir) {
  return replaced(std::move(text), kBoardMark, board_text(dir));
}

// This is a plain text match: a longer path that merely begins with `from` changes too.
std::string moved_to(std::string out, const std::filesystem::path& from, const std::filesystem::path& to) {
  return replaced(std::move(out), board_text(from), board_text(to));
}

std::string closing(const std::string& board, std::int32_t written, std::int32_t not_converted,
                    std::int32_t undated, std::int32_t unlisted) {
  // The two texts take different argument lists, with the board last in both; the order has to fit
  // the kept text.
  if (unlisted > 0) {
    return fixture_text(Text::kConvertedUnlisted, ConsoleEncoding::kCp949,
                        {written, not_converted, undated, unlisted, board});
  }
  return fixture_text(Text::kConverted, ConsoleEncoding::kCp949, {written, not_converted, undated, board});
}

int lines_starting_as(std::string_view out, Text text) {
  const std::string start = fixture_text_start(text, ConsoleEncoding::kCp949);
  int lines = 0;
  std::size_t at = 0;
  // An LF at the very end starts no further line: for "a\nb\n" the positions tried are 0 and 2,
  // and 4 ends the loop.
  while (at < out.size()) {
    if (out.substr(at).starts_with(start)) ++lines;
    const std::size_t end = out.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

// Article 1's body is wrapped after "wor": the "!" before the line end and the blank opening the
// next line belong to the wrapping, so the body reads "world".
const std::string kExampleExport =
    "conf.LastNum=3\r\nconf.Title=Board\r\n1.Thread=0\r\n1.Date=19991016013804\r\n"
    "1.Name=Kim\r\n1.Subject=Hello\r\n1.Text=Hello%0D%0Awor!\r\n ld\r\n2.Thread=1\r\n"
    "2.Date=19991016020000\r\n2.Subject=Re%3A+Hello\r\n2.Text=ok\r\n";

// Besides the joined body, this one differs in having no CR LF after its last line.
const std::string kExampleExportJoined =
    "conf.LastNum=3\r\nconf.Title=Board\r\n1.Thread=0\r\n1.Date=19991016013804\r\n"
    "1.Name=Kim\r\n1.Subject=Hello\r\n1.Text=Hello%0D%0Aworld\r\n2.Thread=1\r\n"
    "2.Date=19991016020000\r\n2.Subject=Re%3A+Hello\r\n2.Text=ok";

// Shows the conversions at work: 19991016013804 becomes 1999/10/16,01:38:04, and %0D%0A in the
// body becomes <br>.
const std::string kExampleArticle1 =
    "|199910160000|1999/10/16,01:38:04|||Kim||<br>|Hello|Hello<br>world|||||\n";
const std::string kExampleArticle2 = "|199910160001|1999/10/16,02:00:00|||||<br>|Re: Hello|ok|||||\n";

const std::string kEarlierIndex = "<!--EOF-->\n199901010000|\n";
const std::string kEarlierCount = "<!--EOF-->\n41\n";
const std::string kEarlierArticle = "|199901010000|1999/01/01,|||||<br>|old|old|||||\n";

// `dir` itself must exist already, since the first two files are written before any directory is
// made. data has to come before its article, because opening a file for writing makes no
// directories.
void lay_out_earlier_board(const std::filesystem::path& dir) {
  write_file(dir / "index.cgi", kEarlierIndex);
  write_file(dir / "count.cgi", kEarlierCount);
  std::filesystem::create_directories(dir / "data");
  write_file(dir / "data" / "199901010000.cgi", kEarlierArticle);
}

const std::vector<std::string> kOneArticleLines = {"conf.LastNum=1", "1.Date=20030301"};

InProcessRun run_in_process(FileSystem& files, const std::vector<std::string>& arguments) {
  // New consoles and a new state for each call keep one run's output and state out of the next;
  // only `files` carries over.
  StringConsole out;
  StringConsole err;
  RunState state;
  InProcessRun run;
  run.status = run_conversion(arguments, state, files, out, err);
  run.out = out.bytes();
  run.err = err.bytes();
  return run;
}

InProcessRun run_in(const std::filesystem::path& dir, const std::vector<std::string>& arguments) {
  RootedFileSystem files(dir);
  return run_in_process(files, arguments);
}

std::string export_bytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

namespace {

void end_line(std::vector<std::string>& lines, std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> screen_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      end_line(lines, std::move(line));
      // A moved-from string has no promised content, so it is cleared before the next line is
      // built.
      line.clear();
      column = 0;
    } else {
      // Overwriting does not erase: "100%\r9%" shows as "9%0%". The column never passes the line's
      // end, so push_back always lands in the right column.
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  // Blanks alone do not make a last line, whereas a blank line ended by LF is kept as an empty
  // one.
  if (line.find_first_not_of(' ') != std::string::npos) end_line(lines, std::move(line));
  return lines;
}

// Empty lines in between are kept, so "a\n\nb" gives three lines. A CR before the LF stays in its
// line.
std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    lines.emplace_back(bytes.substr(0, lf));
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace tolmere::testing
