#include "board/kept_lines.h"

#include <algorithm>
#include <optional>

#include "board/file_naming.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

// The bytes after the marker line, or nothing when `file` does not begin with it.
std::optional<std::string_view> after_marker(std::string_view file) {
  if (!file.starts_with(kMarkerLine)) return std::nullopt;
  return file.substr(kMarkerLine.size());
}

// The lines of `text`, each with its LF, the last one given one when it has none.
std::string ended_lines(std::string_view text) {
  std::string lines(text);
  if (!lines.empty() && !lines.ends_with('\n')) lines.push_back('\n');
  return lines;
}

// The stem an index line begins with, twelve digits before a bar; nothing
// when it begins otherwise.
std::optional<std::string_view> stem_of(std::string_view line) {
  if (line.size() <= kStemLength || line[kStemLength] != '|') return std::nullopt;
  const std::string_view stem = line.substr(0, kStemLength);
  if (!std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return stem;
}

// Calls `each` with every line of `lines` (ended lines), without its LF.
template <typename Each>
void for_each_line(std::string_view lines, Each&& each) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    if (!each(line)) return;
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
}

}  // namespace

std::int32_t listed_articles(std::string_view index) {
  if (index.starts_with(kMarkerLine)) index.remove_prefix(kMarkerLine.size());
  const auto lines = std::count(index.begin(), index.end(), '\n');
  const bool unended = !index.empty() && !index.ends_with('\n');
  return static_cast<std::int32_t>(lines + (unended ? 1 : 0));
}

namespace {

// The board file `name` whole, when it can be read and begins with the
// marker; otherwise nothing, and `read` tells why.
std::optional<std::string> read_marked(FileSystem& files, Directory& board, std::string_view name,
                                       ReadKeptLines& read) {
  std::optional<std::string> bytes = read_whole_file(files, board, name);
  if (!bytes || !after_marker(*bytes)) {
    read.outcome = bytes ? KeptLinesOutcome::kNoMarker : KeptLinesOutcome::kUnreadable;
    read.file = name;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

ReadKeptLines read_kept_lines(FileSystem& files, Directory& board, const OldBoard& old) {
  ReadKeptLines read;
  if (!old.index) return read;
  const std::optional<std::string> index = read_marked(files, board, kIndexName, read);
  if (!index) return read;
  const std::string_view index_lines = *after_marker(*index);
  if (index_lines.empty()) return read;  // the marker alone: nothing to keep
  if (!old.count) {
    read.outcome = KeptLinesOutcome::kNoCount;
    read.lines.articles = listed_articles(*index);
    return read;
  }
  const std::optional<std::string> count = read_marked(files, board, kCountName, read);
  if (!count) return read;
  const std::string_view count_lines = *after_marker(*count);

  KeptLines& kept = read.lines;
  kept.index = ended_lines(index_lines);
  kept.count = ended_lines(count_lines);
  kept.articles = listed_articles(*index);
  read.count_lines = listed_articles(*count);
  if (read.count_lines != kept.articles) {
    read.outcome = KeptLinesOutcome::kLineCounts;
    return read;
  }
  read.outcome = KeptLinesOutcome::kRead;
  std::int32_t number = 1;  // the marker's
  for_each_line(kept.index, [&](std::string_view line) {
    ++number;
    const std::optional<std::string_view> stem = stem_of(line);
    if (!stem) {
      read.outcome = KeptLinesOutcome::kBadLine;
      read.line = number;
      return false;
    }
    if (!kept.taken.insert(article_name(*stem)).second) {
      read.outcome = KeptLinesOutcome::kStemTwice;
      read.stem = std::string(*stem);
      return false;
    }
    return true;
  });
  kept.index_read = digest_of(*index);
  kept.count_read = digest_of(*count);
  return read;
}

bool still_as_read(FileSystem& files, Directory& board, const KeptLines& kept) {
  const std::optional<std::string> index = read_whole_file(files, board, kIndexName);
  const std::optional<std::string> count = read_whole_file(files, board, kCountName);
  return index && count && digest_of(*index) == kept.index_read && digest_of(*count) == kept.count_read;
}

std::int32_t no_longer_listed(std::string_view old_index, const ArticleTable& table) {
  const std::optional<std::string_view> lines = after_marker(old_index);
  const std::string ended = ended_lines(lines ? *lines : old_index);
  std::unordered_set<std::string_view> listed;
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t number = 1; number <= last; ++number) {
    const ArticleRecord& record = table.record(number);
    if (writes_a_file(table, number) && record.file_stem.size() == kStemLength) {
      listed.insert(record.file_stem.view());
    }
  }
  std::int32_t dropped = 0;
  for_each_line(ended, [&](std::string_view line) {
    const std::optional<std::string_view> stem = stem_of(line);
    if (!stem || !listed.contains(*stem)) ++dropped;
    return true;
  });
  return dropped;
}

}  // namespace tolmere
