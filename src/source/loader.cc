#include "source/loader.h"

#include "source/line_parser.h"
#include "source/line_reader.h"
#include "source/text_ops.h"

namespace tolmere {

std::optional<std::int32_t> load_line(ArticleTable& table, std::string& line) {
  strip_line_end(line);
  url_decode(line);
  return parse_line(table, line);
}

LoadOutcome load_source(FileSystem& files, const std::filesystem::path& path, ArticleTable& table) {
  std::unique_ptr<InputFile> file = files.open_read(path);
  if (!file) return LoadOutcome::kCannotOpen;
  LineReader reader(*file);
  std::string line;
  ReadStatus status;
  while ((status = reader.next(line)) == ReadStatus::kLine) {
    load_line(table, line);
    // Counted modulo 2^32, like every number of the format.
    table.line_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(table.line_count) + 1u);
  }
  return status == ReadStatus::kError ? LoadOutcome::kReadError : LoadOutcome::kLoaded;
}

}  // namespace tolmere
