#include "support/run_helpers.h"

#include "run/console_texts.h"
#include "run/run.h"
#include "support/string_console.h"

namespace tolmere::testing {

const std::string kBanner = "Tolmere 1.2 for Pellista 1.175 - programming by Rundle\n\n";

std::string summary(int lines, std::int32_t last) {
  return console_text(Text::kLineCount, ConsoleEncoding::kCp949, lines) +
         console_text(Text::kLastNumber, ConsoleEncoding::kCp949, last);
}

std::string closing(std::int32_t written, std::int32_t not_converted) {
  return console_text(Text::kConverted, ConsoleEncoding::kCp949, {written, not_converted});
}

const std::string kExampleExport =
    "conf.LastNum=3\r\nconf.Title=Board\r\n1.Thread=0\r\n1.Date=19991016013804\r\n"
    "1.Name=Kim\r\n1.Subject=Hello\r\n1.Text=Hello%0D%0Awor!\r\n ld\r\n2.Thread=1\r\n"
    "2.Date=19991016020000\r\n2.Subject=Re%3A+Hello\r\n2.Text=ok\r\n";

const std::string kExampleExportJoined =
    "conf.LastNum=3\r\nconf.Title=Board\r\n1.Thread=0\r\n1.Date=19991016013804\r\n"
    "1.Name=Kim\r\n1.Subject=Hello\r\n1.Text=Hello%0D%0Aworld\r\n2.Thread=1\r\n"
    "2.Date=19991016020000\r\n2.Subject=Re%3A+Hello\r\n2.Text=ok";

const std::string kExampleArticle1 =
    "|199910160000|1999/10/16,01:38:04|||Kim||<br>|Hello|Hello<br>world|||||\n";
const std::string kExampleArticle2 = "|199910160001|1999/10/16,02:00:00|||||<br>|Re: Hello|ok|||||\n";

const std::vector<std::string> kOneArticleLines = {"conf.LastNum=1", "1.Date=20030301"};

InProcessRun run_in_process(FileSystem& files, const std::vector<std::string>& arguments) {
  StringConsole out;
  StringConsole err;
  RunState state;
  InProcessRun run;
  run.status = run_conversion(arguments, state, files, out, err);
  run.out = out.bytes();
  run.err = err.bytes();
  return run;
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
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  if (line.find_first_not_of(' ') != std::string::npos) end_line(lines, std::move(line));
  return lines;
}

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
