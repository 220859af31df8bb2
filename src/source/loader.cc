#include "source/loader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/hashing_file.h"
#include "platform/interrupt.h"
#include "source/byte_scan.h"
#include "source/decoding.h"
#include "source/line_parser.h"
#include "source/normaliser.h"

namespace tolmere {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The field lines of each article number, counted with the first few line
// numbers of each: which articles reach no file is known only once the
// last conf.LastNum line has been read.
class LinesPerArticle {
 public:
  LinesPerArticle() : count_(kTableSize, 0), first_(kTableSize) {}

  void add(std::int32_t article, std::int32_t line) {
    std::int32_t& count = count_[static_cast<std::size_t>(article)];
    if (static_cast<std::size_t>(count) < NumberSample::kKept) {
      first_[static_cast<std::size_t>(article)][static_cast<std::size_t>(count)] = line;
    }
    ++count;
  }

  // The lines of the articles `from` to `to`, the first line numbers lowest first.
  NumberSample lines_of(std::int32_t from, std::int32_t to) const {
    NumberSample sample;
    std::vector<std::int32_t> lines;
    for (std::int32_t article = from; article <= to; ++article) {
      const auto a = static_cast<std::size_t>(article);
      sample.count += count_[a];
      const auto kept = std::min<std::size_t>(static_cast<std::size_t>(count_[a]), NumberSample::kKept);
      lines.insert(lines.end(), first_[a].begin(), first_[a].begin() + static_cast<std::ptrdiff_t>(kept));
    }
    std::sort(lines.begin(), lines.end());
    lines.resize(std::min(lines.size(), NumberSample::kKept));
    sample.first = std::move(lines);
    return sample;
  }

 private:
  std::vector<std::int32_t> count_;
  std::vector<std::array<std::int32_t, NumberSample::kKept>> first_;
};

// Counts the bytes read and remembers a read error; tells
// join_source the size the file had at the open.
class CountingInput final : public InputFile {
 public:
  CountingInput(InputFile& file, const FileIdentity& at_open) : file_(file), at_open_(at_open) {}

  HostResult<std::size_t> read(char* out, std::size_t capacity) override {
    HostResult<std::size_t> got = file_.read(out, capacity);
    if (got) {
      bytes_ += *got;
    } else {
      failed_ = true;
    }
    return got;
  }
  HostResult<FileIdentity> identity() override { return at_open_; }

  std::uint64_t bytes() const { return bytes_; }
  bool failed() const { return failed_; }

 private:
  InputFile& file_;
  FileIdentity at_open_;
  std::uint64_t bytes_ = 0;
  bool failed_ = false;
};

}  // namespace

ParsedLine load_line(ArticleTable& table, char* line, std::size_t size, LineTallies* tallies) {
  if (tallies != nullptr) tally_encodings(std::string_view(line, size), tallies->raw);
  // strip_line_end would make the first CR or LF end the line: nothing
  // after it is read again, so the line is cut there at once.
  size = decode_escapes(line, find_first_of_bytes<'\r', '\n', '\0'>(line, size));
  if (tallies != nullptr) tally_encodings(until_zero_byte(std::string_view(line, size)), tallies->decoded);
  return parse_line(table, line, size);
}

ParsedLine load_line(ArticleTable& table, std::string& line, LineTallies* tallies) {
  return load_line(table, line.data(), line.size(), tallies);
}

void load_joined(std::string& joined, ArticleTable& table, LoadStats& stats) {
  stats.begins_with_bom = joined.starts_with(kByteOrderMark);
  LineTallies tallies;
  LinesPerArticle fields;
  std::size_t start = 0;
  // An empty export is one empty line, as a file of no bytes reads as none.
  while (start < joined.size()) {
    if (interrupt_requested()) break;  // the caller asks, and drops what was loaded
    const std::size_t lf = joined.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? joined.size() : lf;
    const ParsedLine parsed = load_line(table, joined.data() + start, end - start, &tallies);
    start = end + 1;

    // Counted modulo 2^32, like every number of the format.
    table.line_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(table.line_count) + 1u);
    const std::int32_t number = table.line_count;
    switch (parsed.kind) {
      case LineKind::kLastNumber:
        ++stats.last_number_lines;
        break;
      case LineKind::kField:
        fields.add(*parsed.record, number);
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
  stats.raw_utf8 = tallies.raw.reads_as_utf8();
  stats.decoded_utf8 = tallies.decoded.reads_as_utf8();
  stats.article_zero = fields.lines_of(0, 0);
  const std::int32_t last = std::clamp(table.last_number, 0, kHighestArticle);
  stats.above_last = fields.lines_of(last + 1, kHighestArticle);
}

Opened<ExportFile> open_export(FileSystem& files, const std::filesystem::path& path) {
  Opened<ExportFile> result;
  HostResult<std::filesystem::path> real = files.resolve_links(path);
  if (!real) {
    result.status = real.status();
    return result;
  }
  std::filesystem::path where = real->parent_path();
  if (where.empty()) where = ".";
  Opened<Directory> dir = files.open_directory(where);
  if (!dir) {
    result.status = dir.status;
    return result;
  }
  auto source = std::make_unique<ExportFile>();
  source->name = name_bytes(real->filename());
  source->dir = std::move(dir.handle);
  Opened<InputFile> file = files.open_read(*source->dir, source->name);
  if (!file) {
    result.status = file.status;
    return result;
  }
  HostResult<FileIdentity> identity = file->identity();
  if (!identity) {
    result.status = identity.status();
    return result;
  }
  source->file = std::move(file.handle);
  source->identity = *identity;
  result.handle = std::move(source);
  return result;
}

ExportContent read_export(ExportFile& source, ArticleTable& table) {
  ExportContent content;
  {
    CountingInput counted(*source.file, source.identity);
    std::optional<std::string> joined = join_source(counted, &content.bytes, &content.long_lines);
    const HostResult<FileIdentity> end = source.file->identity();
    source.file.reset();  // closed here: some hosts refuse to rename over a file that is open
    if (counted.failed()) {
      content.outcome = ExportOutcome::kNotReadToEnd;
      return content;
    }
    // More bytes than its size (join_source gives up), fewer, or a size or
    // time that moved: another program wrote the file while it was read.
    if (!joined || !end || !same_content(*end, source.identity) || counted.bytes() != source.identity.size) {
      content.outcome = ExportOutcome::kChanged;
      return content;
    }
    content.joined = std::move(*joined);
    content.joined_hash = content_hash(content.joined);
  }
  load_joined(content.joined, table, content.stats);
  content.outcome =
      content.stats.last_number_lines > 0 ? ExportOutcome::kLoaded : ExportOutcome::kNotAnExport;
  return content;
}

ExportContent read_export(FileSystem& files, const std::filesystem::path& path, ArticleTable& table) {
  Opened<ExportFile> source = open_export(files, path);
  if (!source) return ExportContent();  // kCannotOpen
  return read_export(*source.handle, table);
}

}  // namespace tolmere
