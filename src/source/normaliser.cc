#include "source/normaliser.h"

#include <limits>

#include "platform/interrupt.h"
#include "platform/replace_file.h"
#include "source/line_reader.h"

namespace tolmere {

std::string_view line_content(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  while (line.ends_with('\r')) line.remove_suffix(1);
  if (line.ends_with('!')) line.remove_suffix(1);
  if (line.starts_with(' ')) line.remove_prefix(1);
  return line;
}

std::optional<std::string> join_source(InputFile& file) {
  const HostResult<FileIdentity> identity = file.identity();
  const std::optional<std::uint64_t> length =
      identity ? std::optional<std::uint64_t>(identity->size) : std::nullopt;
  // The joined text is never longer than the file: the LF put before an
  // opening line takes the place of the line end of the line before it.
  if (!length || *length > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
  const auto capacity = static_cast<std::size_t>(*length);
  std::string joined;
  joined.reserve(capacity);

  LineReader reader(file);
  std::string line;
  bool first = true;
  ReadStatus status;
  while ((status = reader.next(line)) == ReadStatus::kLine) {
    if (interrupt_requested()) return std::nullopt;
    const std::string_view content = line_content(line);
    const bool opening = !first && content.find('=') != std::string_view::npos;
    first = false;
    // More than the length allows: the file grew while it was read.
    if (joined.size() + content.size() + (opening ? 1 : 0) > capacity) return std::nullopt;
    if (opening) joined.push_back('\n');
    joined.append(content);
  }
  if (status == ReadStatus::kError) return std::nullopt;
  return joined;
}

bool write_normalised(OutputFile& out, std::string_view joined) {
  for (;;) {
    if (interrupt_requested()) return false;
    const std::size_t lf = joined.find('\n');
    if (!out.write(joined.substr(0, lf))) return false;
    if (lf == std::string_view::npos) return true;
    if (!out.write("\r\n")) return false;
    joined.remove_prefix(lf + 1);
  }
}

Rewritten rewrite_export(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                         std::string_view joined, ContentDigest* written, const TemporaryNote& note) {
  const ContentWriter write = [joined](OutputFile& out) { return write_normalised(out, joined); };
  const Replaced replaced = replace_file(files, dir, name, read, write, written, note);
  Rewritten result{RewriteOutcome::kNotRewritten, replaced.status};
  switch (replaced.outcome) {
    case ReplaceOutcome::kReplaced:
      result.outcome = RewriteOutcome::kRewritten;
      break;
    case ReplaceOutcome::kReplacedNotFlushed:
      result.outcome = RewriteOutcome::kNotFlushed;
      break;
    case ReplaceOutcome::kFailed:
      break;
  }
  return result;
}

}  // namespace tolmere
