#include "source/loader.h"

#include "platform/interrupt.h"
#include "source/decoding.h"
#include "source/line_parser.h"
#include "source/normaliser.h"

namespace tolmere {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ParsedLine load_line(ArticleTable& table, std::string& line, Utf8Tally* utf8) {
  strip_line_end(line);
  url_decode(line);
  if (utf8 != nullptr) tally_utf8(until_zero_byte(line), *utf8);
  return parse_line(table, line);
}

void load_joined(std::string_view joined, ArticleTable& table, LoadStats& stats) {
  stats.begins_with_bom = joined.starts_with(kByteOrderMark);
  Utf8Tally utf8;
  std::string line;
  std::size_t start = 0;
  // An empty export is one empty line, as a file of no bytes reads as none.
  while (start < joined.size()) {
    if (interrupt_requested()) break;  // the caller asks, and drops what was loaded
    const std::size_t lf = joined.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? joined.size() : lf;
    line.assign(joined, start, end - start);
    start = end + 1;

    const ParsedLine parsed = load_line(table, line, &utf8);
    // Counted modulo 2^32, like every number of the format.
    table.line_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(table.line_count) + 1u);
    const std::int32_t number = table.line_count;
    switch (parsed.kind) {
      case LineKind::kLastNumber:
        ++stats.last_number_lines;
        break;
      case LineKind::kField:
        break;
      case LineKind::kUnknownKey:
        stats.unknown_key.add(number);
        break;
      case LineKind::kOtherConf:
        stats.other_conf.add(number);
        break;
      case LineKind::kNoNumber:
        stats.no_number.add(number);
        break;
      case LineKind::kOutOfRange:
        stats.out_of_range.add(number);
        break;
    }
    if (lf == std::string_view::npos) break;
  }
  stats.reads_as_utf8 = utf8.reads_as_utf8();
}

ExportContent read_export(FileSystem& files, const std::filesystem::path& path, ArticleTable& table) {
  ExportContent content;
  {
    std::unique_ptr<InputFile> file = files.open_read(path);
    if (!file) return content;  // kCannotOpen
    std::optional<std::string> joined = join_source(*file);
    if (!joined) {
      content.outcome = ExportOutcome::kNotReadToEnd;
      return content;
    }
    content.joined = std::move(*joined);
  }  // closed here: some hosts refuse to rename over a file that is open
  load_joined(content.joined, table, content.stats);
  content.outcome =
      content.stats.last_number_lines > 0 ? ExportOutcome::kLoaded : ExportOutcome::kNotAnExport;
  return content;
}

}  // namespace tolmere
