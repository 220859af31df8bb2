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

ParsedLine load_line(ArticleTable& table, char* line, std::size_t size, LineTallies* tallies,
                     std::size_t* decoded_size) {
  if (tallies != nullptr) tally_encodings(std::string_view(line, size), tallies->raw);
  // strip_line_end would make the first CR or LF end the line: nothing
  // after it is read again, so the line is cut there at once.
  size = decode_escapes(line, find_first_of_bytes<'\r', '\n', '\0'>(line, size));
  if (decoded_size != nullptr) *decoded_size = size;
  if (tallies != nullptr) tally_encodings(until_zero_byte(std::string_view(line, size)), tallies->decoded);
  return parse_line(table, line, size);
}

ParsedLine load_line(ArticleTable& table, std::string& line, LineTallies* tallies) {
  return load_line(table, line.data(), line.size(), tallies);
}

namespace {

// Loads logical lines one after the other into the table, numbering them
// and adding what they show to the stats.
class LineLoader {
 public:
  LineLoader(ArticleTable& table, LoadStats& stats) : table_(table), stats_(stats) {}

  // Loads the line at `line`, decoded in place; returns how many of its
  // bytes, from the first, the table's bodies may refer to.
  std::size_t load(char* line, std::size_t size) {
    if (first_) stats_.begins_with_bom = std::string_view(line, size).starts_with(kByteOrderMark);
    first_ = false;
    std::size_t kept = 0;
    const ParsedLine parsed = load_line(table_, line, size, &tallies_, &kept);
    // Counted modulo 2^32, like every number of the format.
    table_.line_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(table_.line_count) + 1u);
    const std::int32_t number = table_.line_count;
    switch (parsed.kind) {
      case LineKind::kLastNumber:
        ++stats_.last_number_lines;
        break;
      case LineKind::kField:
        fields_.add(*parsed.record, number);
        break;
      case LineKind::kUnknownKey:
        stats_.unknown_key.add(number);
        break;
      case LineKind::kOtherConf:
        stats_.other_conf.add(number);
        break;
      case LineKind::kNoNumber:
        stats_.no_number.add(number);
        break;
      case LineKind::kOutOfRange:
        stats_.out_of_range.add(number);
        break;
    }
    return kept;
  }

  // What only the whole text tells.
  void finish() {
    stats_.raw_utf8 = tallies_.raw.reads_as_utf8();
    stats_.decoded_utf8 = tallies_.decoded.reads_as_utf8();
    stats_.article_zero = fields_.lines_of(0, 0);
    const std::int32_t last = std::clamp(table_.last_number, 0, kHighestArticle);
    stats_.above_last = fields_.lines_of(last + 1, kHighestArticle);
  }

 private:
  ArticleTable& table_;
  LoadStats& stats_;
  LineTallies tallies_;
  LinesPerArticle fields_;
  bool first_ = true;
};

}  // namespace

void load_joined(std::string& joined, ArticleTable& table, LoadStats& stats) {
  LineLoader loader(table, stats);
  std::size_t start = 0;
  // An empty export is one empty line, as a file of no bytes reads as none.
  while (start < joined.size()) {
    if (interrupt_requested()) break;  // the caller asks, and drops what was loaded
    const std::size_t lf = joined.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? joined.size() : lf;
    loader.load(joined.data() + start, end - start);
    start = end + 1;
    if (lf == std::string_view::npos) break;
  }
  loader.finish();
}

OpenedExport open_export(FileSystem& files, const std::filesystem::path& path) {
  OpenedExport result;
  const ResolvedPath real = files.resolve_links(path);
  if (!real) {
    result.status = real.status;
    result.untrusted_link = real.outcome == ResolveOutcome::kUntrustedLink;
    return result;
  }
  std::filesystem::path where = real.path.parent_path();
  if (where.empty()) where = ".";
  Opened<Directory> dir = files.open_directory(where);
  if (!dir) {
    result.status = dir.status;
    return result;
  }
  auto source = std::make_unique<ExportFile>();
  source->name = name_bytes(real.path.filename());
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
  LineLoader loader(table, content.stats);
  // The joined text is hashed as it was joined, an LF between two lines,
  // before each line is decoded where it lies.
  ContentHasher joined;
  bool first = true;
  const auto load = [&](char* line, std::size_t size) {
    if (!first) joined.add("\n");
    first = false;
    joined.add(std::string_view(line, size));
    return loader.load(line, size);
  };
  CountingInput counted(*source.file, source.identity);
  std::optional<KeptText> text = join_lines(counted, load, &content.bytes, &content.long_lines);
  const HostResult<FileIdentity> end = source.file->identity();
  source.file.reset();  // closed here: some hosts refuse to rename over a file that is open
  // A file not read whole leaves nothing loaded.
  const auto drop = [&](ExportOutcome outcome) {
    table.clear();
    ExportContent dropped;
    dropped.outcome = outcome;
    return dropped;
  };
  if (counted.failed()) return drop(ExportOutcome::kNotReadToEnd);
  // More bytes than its size (join_lines gives up), fewer, or a size or
  // time that moved: another program wrote the file while it was read.
  if (!text || !end || !same_content(*end, source.identity) || counted.bytes() != source.identity.size) {
    return drop(ExportOutcome::kChanged);
  }
  loader.finish();
  content.text = std::move(*text);
  content.joined_size = joined.size();
  content.joined_hash = joined.digest().hash;
  content.outcome =
      content.stats.last_number_lines > 0 ? ExportOutcome::kLoaded : ExportOutcome::kNotAnExport;
  return content;
}

ExportContent read_export(FileSystem& files, const std::filesystem::path& path, ArticleTable& table) {
  OpenedExport source = open_export(files, path);
  if (!source) return ExportContent();  // kCannotOpen
  return read_export(*source.handle, table);
}

}  // namespace tolmere
