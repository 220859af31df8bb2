#include "source/normaliser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/content_hasher.h"
#include "platform/gathered_output.h"
#include "platform/hashing_file.h"
#include "platform/huge_pages.h"
#include "platform/interrupt.h"
#include "platform/replace_file.h"

namespace tolmere {
namespace {

// The most one read asks of the host.
constexpr std::size_t kReadLimit = std::size_t{1} << 20;

// A file read one window at a time: the bytes not taken yet stay at the
// front of the buffer when it is filled again. Counts and hashes every byte
// read.
class FileWindow {
 public:
  FileWindow(InputFile& file, std::size_t size) : file_(file), buffer_(size) {}

  // The bytes read and not taken yet.
  std::string_view rest() const { return std::string_view(buffer_.data() + begin_, end_ - begin_); }
  void take(std::size_t count) { begin_ += count; }
  // Where in the file rest() begins.
  std::uint64_t offset() const { return hash_.size() - (end_ - begin_); }
  bool full() const { return end_ - begin_ == buffer_.size(); }
  bool at_end() const { return at_end_; }
  const ContentHasher& hash() const { return hash_; }

  // Moves rest() to the front and reads until the buffer is full or the
  // file ends. False on a read error.
  bool fill() {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    while (end_ < buffer_.size() && !at_end_) {
      const HostResult<std::size_t> got = file_.read(buffer_.data() + end_, buffer_.size() - end_);
      if (!got) return false;
      if (*got == 0) {
        at_end_ = true;
        break;
      }
      hash_.add(std::string_view(buffer_.data() + end_, *got));
      end_ += *got;
    }
    return true;
  }

 private:
  InputFile& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  ContentHasher hash_;  // of every byte read, and their count
};

// Writes the content of one physical line (see line_content) piece by
// piece. The bytes that may turn out to be its end, one '!' and the CRs
// after it, are held back as counts until a byte that is neither comes.
class ContentWriterOfLine {
 public:
  explicit ContentWriterOfLine(GatheredOutput& out) : out_(out) {}

  bool add(std::string_view piece) {
    if (piece.ends_with('\n')) piece.remove_suffix(1);
    if (at_start_ && !piece.empty()) {
      at_start_ = false;
      if (piece.front() == ' ') piece.remove_prefix(1);
    }
    // The piece up to its last byte that is neither '!' nor CR goes out
    // behind what was held back; the rest is held back in its turn.
    std::size_t plain = piece.size();
    while (plain > 0 && (piece[plain - 1] == '!' || piece[plain - 1] == '\r')) --plain;
    if (plain > 0) {
      if (!release() || !out_.write(piece.substr(0, plain))) return false;
    }
    for (const char c : piece.substr(plain)) {
      if (c == '\r') {
        ++held_crs_;
      } else {  // '!': what was held back cannot be the line's end any more
        if (!release()) return false;
        held_bang_ = true;
      }
    }
    return true;
  }

 private:
  bool release() {
    if (held_bang_ && !out_.write("!")) return false;
    held_bang_ = false;
    for (; held_crs_ > 0; --held_crs_) {
      if (!out_.write("\r")) return false;
    }
    return true;
  }

  GatheredOutput& out_;
  bool at_start_ = true;
  bool held_bang_ = false;
  std::uint64_t held_crs_ = 0;
};

}  // namespace

std::string_view line_content(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  while (line.ends_with('\r')) line.remove_suffix(1);
  if (line.ends_with('!')) line.remove_suffix(1);
  if (line.starts_with(' ')) line.remove_prefix(1);
  return line;
}

std::optional<KeptText> join_lines(InputFile& file, const LineTaker& take, SourceDigest* digest,
                                   LongLines* long_lines) {
  const HostResult<FileIdentity> identity = file.identity();
  if (!identity) return std::nullopt;
  if (identity->size >= std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  // One byte more than the length, to see a file that grew. Only the pages
  // that the lines kept and the bytes being joined reach are ever touched.
  const auto capacity = static_cast<std::size_t>(identity->size) + 1;
  KeptText text;
  text.bytes.reset(new char[capacity]);
  char* const data = text.bytes.get();
  prefer_huge_pages(data, capacity);
  ContentHasher raw;
  // The buffer holds, in order: the lines taken and kept, the logical line
  // being joined from `line` to `joined`, a gap, and the bytes read and not
  // joined yet from `read` to `end`. What is joined never overtakes what is
  // read: joining only drops bytes.
  std::size_t line = 0;
  std::size_t joined = 0;
  std::size_t read = 0;
  std::size_t end = 0;
  std::size_t scanned = 0;  // from `read` to here no LF
  bool at_end = false;
  bool first = true;       // no physical line joined yet
  bool taken_any = false;  // a logical line was taken
  for (;;) {
    if (interrupt_requested()) return std::nullopt;
    const void* lf = std::memchr(data + scanned, '\n', end - scanned);
    if (lf == nullptr && !at_end) {
      scanned = end;
      // The rest of the file is read in behind what is kept: the physical
      // line begun moves down to it once, however long it grows.
      if (read > joined) {
        std::memmove(data + joined, data + read, end - read);
        scanned -= read - joined;
        end -= read - joined;
        read = joined;
      }
      const HostResult<std::size_t> got = file.read(data + end, std::min(capacity - end, kReadLimit));
      if (!got) return std::nullopt;
      if (*got == 0) {
        at_end = true;
        continue;
      }
      raw.add(std::string_view(data + end, *got));
      end += *got;
      if (raw.size() >= capacity) return std::nullopt;  // more than its length: the file grew
      continue;
    }
    if (read == end) break;  // at the end, every physical line joined
    const std::size_t line_end =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : end;
    const std::string_view content = line_content(std::string_view(data + read, line_end - read));
    const bool opening = !first && std::memchr(content.data(), '=', content.size()) != nullptr;
    first = false;
    if (long_lines != nullptr && line_end - read >= long_lines->window) {
      long_lines->lines.push_back(LongLine{raw.size() - (end - read), opening});
    }
    if (opening) {
      // The line before is whole: taken, and what it keeps stays.
      joined = line + take(data + line, joined - line);
      line = joined;
      taken_any = true;
    }
    if (data + joined != content.data()) std::memmove(data + joined, content.data(), content.size());
    joined += content.size();
    read = line_end;
    scanned = read;
  }
  // The last line, unless the whole file joined to nothing (a file of no
  // bytes, or of line ends only, holds no line).
  if (taken_any || joined > line) joined = line + take(data + line, joined - line);
  text.size = joined;
  if (digest != nullptr) *digest = raw.digest();
  return text;
}

std::optional<std::string> join_source(InputFile& file, SourceDigest* digest, LongLines* long_lines) {
  std::vector<std::size_t> sizes;
  const std::optional<KeptText> kept = join_lines(
      file,
      [&sizes](char*, std::size_t size) {
        sizes.push_back(size);
        return size;
      },
      digest, long_lines);
  if (!kept) return std::nullopt;
  std::string joined;
  joined.reserve(kept->size + sizes.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(kept->bytes.get() + at, sizes[i]);
    at += sizes[i];
  }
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

bool write_normalised_from(OutputFile& out, InputFile& source, const SourceDigest& expected,
                           const LongLines& long_lines) {
  const std::size_t window = std::max<std::size_t>(long_lines.window, 1);
  FileWindow in(source, window);
  std::string buffer;
  GatheredOutput gathered(out, buffer, window);
  auto next_long = long_lines.lines.begin();
  bool first = true;
  for (;;) {
    if (interrupt_requested()) return false;
    // A physical line begins at the front of in.rest().
    const void* lf = std::memchr(in.rest().data(), '\n', in.rest().size());
    if (lf == nullptr && !in.at_end() && !in.full()) {
      if (!in.fill()) return false;
      lf = std::memchr(in.rest().data(), '\n', in.rest().size());
    }
    const std::string_view rest = in.rest();
    if (rest.empty()) break;  // at the end: fill() read everything there is
    if (lf != nullptr || in.at_end()) {
      const std::size_t size =
          lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data()) + 1 : rest.size();
      const std::string_view line = rest.substr(0, size);
      if (!first && line.find('=') != std::string_view::npos && !gathered.write("\r\n")) return false;
      first = false;
      if (!gathered.write(line_content(line))) return false;
      in.take(size);
      continue;
    }
    // A line longer than the window: whether it opens a field is what the
    // joining found, unless its first window already shows an '='.
    const std::uint64_t offset = in.offset();
    while (next_long != long_lines.lines.end() && next_long->offset < offset) ++next_long;
    if (next_long == long_lines.lines.end() || next_long->offset != offset) return false;  // not the file joined
    const bool opens = !first && (rest.find('=') != std::string_view::npos || next_long->opens);
    first = false;
    if (opens && !gathered.write("\r\n")) return false;
    ContentWriterOfLine content(gathered);
    std::string_view piece = rest;
    for (;;) {
      const std::size_t lf_at = piece.find('\n');
      const std::size_t size = lf_at == std::string_view::npos ? piece.size() : lf_at + 1;
      if (!content.add(piece.substr(0, size))) return false;
      in.take(size);
      if (lf_at != std::string_view::npos || in.at_end()) break;
      if (interrupt_requested()) return false;
      if (!in.fill()) return false;
      piece = in.rest();
      if (piece.empty()) break;
    }
  }
  // Every byte read, and they are the bytes read first.
  return gathered.flush() && in.hash().digest() == expected;
}

Rewritten rewrite_export(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                         const ContentDigest& read_bytes, const LongLines& long_lines,
                         ContentDigest* new_content, TemporaryRecord* record) {
  const ContentWriter write = [&](OutputFile& out) {
    Opened<InputFile> source = files.open_read(dir, name);
    if (!source) return false;
    const HostResult<FileIdentity> now = source->identity();
    if (!now || !same_content(*now, read)) return false;
    return write_normalised_from(out, *source.handle, read_bytes, long_lines);
  };
  const Replaced replaced = replace_file(files, dir, name, read, write, new_content, record);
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
