#include "source/normaliser.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/content_hasher.h"
#include "platform/hashing_file.h"
#include "platform/interrupt.h"
#include "platform/replace_file.h"

namespace tolmere {
namespace {

// The most one read asks of the host.
constexpr std::size_t kReadLimit = std::size_t{8} << 20;

// The physical lines of a file in pieces: each piece ends with the LF that
// ends its line, or where the reader's buffer ends. Counts and hashes every
// byte read.
class LinePieces {
 public:
  LinePieces(InputFile& file, ContentHasher* hash)
      : file_(file), hash_(hash), buffer_(std::size_t{1} << 16) {}

  // The next piece, or an empty one at the end of the file or after a read
  // error (failed() tells which).
  std::string_view next() {
    if (begin_ == end_ && !refill()) return {};
    const char* from = buffer_.data() + begin_;
    const void* lf = std::memchr(from, '\n', end_ - begin_);
    const std::size_t take =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : end_ - begin_;
    begin_ += take;
    return std::string_view(from, take);
  }

  bool failed() const { return failed_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  bool refill() {
    if (failed_) return false;
    const HostResult<std::size_t> got = file_.read(buffer_.data(), buffer_.size());
    if (!got) {
      failed_ = true;
      return false;
    }
    if (*got == 0) return false;
    hash_->add(std::string_view(buffer_.data(), *got));
    bytes_ += *got;
    begin_ = 0;
    end_ = *got;
    return true;
  }

  InputFile& file_;
  ContentHasher* hash_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bytes_ = 0;
  bool failed_ = false;
};

// Whether the next physical line of `ahead` holds an '=' (its line end,
// '!' and blank hold none, so its content holds one exactly then); nothing
// at the end of the file.
std::optional<bool> next_line_opens(LinePieces& ahead) {
  std::string_view piece = ahead.next();
  if (piece.empty()) return std::nullopt;
  bool equals = false;
  for (;;) {
    equals = equals || piece.find('=') != std::string_view::npos;
    if (piece.back() == '\n') return equals;
    piece = ahead.next();
    if (piece.empty()) return equals;
  }
}

// Writes the content of one physical line (see line_content) piece by
// piece. The bytes that may turn out to be its end, one '!' and the CRs
// after it, are held back as counts until a byte that is neither comes.
class ContentWriterOfLine {
 public:
  explicit ContentWriterOfLine(OutputFile& out) : out_(out) {}

  // A new line begins: what was held back was the end of the line before.
  void start_line() {
    at_start_ = true;
    held_bang_ = false;
    held_crs_ = 0;
  }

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

  OutputFile& out_;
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

bool join_in_place(std::string& bytes) {
  char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t read = 0;
  std::size_t written = 0;
  bool first = true;
  // The text written never overtakes the line read: the LF put before an
  // opening line takes the place of the line end of the line before it.
  while (read < size) {
    if (interrupt_requested()) return false;
    const void* lf = std::memchr(data + read, '\n', size - read);
    const std::size_t line_end =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
    const std::string_view content = line_content(std::string_view(data + read, line_end - read));
    const bool opening = !first && std::memchr(content.data(), '=', content.size()) != nullptr;
    first = false;
    if (opening) data[written++] = '\n';
    if (data + written != content.data()) std::memmove(data + written, content.data(), content.size());
    written += content.size();
    read = line_end;
  }
  bytes.resize(written);
  return true;
}

std::optional<std::string> join_source(InputFile& file, SourceDigest* digest) {
  const HostResult<FileIdentity> identity = file.identity();
  if (!identity) return std::nullopt;
  // One byte more than the length, to see a file that grew.
  if (identity->size >= std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  const auto capacity = static_cast<std::size_t>(identity->size) + 1;
  std::string bytes;
  bytes.resize(capacity);
  std::size_t got = 0;
  while (got < capacity) {
    if (interrupt_requested()) return std::nullopt;
    const HostResult<std::size_t> read = file.read(bytes.data() + got, std::min(capacity - got, kReadLimit));
    if (!read) return std::nullopt;
    if (*read == 0) break;
    got += *read;
  }
  if (got == capacity) return std::nullopt;  // more than its length: the file grew
  bytes.resize(got);
  if (digest != nullptr) *digest = SourceDigest{got, content_hash(bytes)};
  if (!join_in_place(bytes)) return std::nullopt;
  return bytes;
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

bool write_normalised_from(OutputFile& out, InputFile& ahead, InputFile& source,
                           const SourceDigest& expected) {
  ContentHasher hash_ahead;
  ContentHasher hash;
  LinePieces lines_ahead(ahead, &hash_ahead);
  LinePieces lines(source, &hash);
  ContentWriterOfLine content(out);
  bool first = true;
  for (;;) {
    if (interrupt_requested()) return false;
    const std::optional<bool> opens = next_line_opens(lines_ahead);
    if (!opens) break;
    if (*opens && !first && !out.write("\r\n")) return false;
    first = false;
    content.start_line();
    // The same line from the other reader, piece by piece.
    for (;;) {
      const std::string_view piece = lines.next();
      if (piece.empty()) break;
      if (!content.add(piece)) return false;
      if (piece.back() == '\n') break;
    }
  }
  // Both readers at the end, without a failure, and both read the bytes read first.
  return !lines_ahead.failed() && !lines.failed() && lines.next().empty() && !lines.failed() &&
         hash_ahead.digest() == expected && hash.digest() == expected;
}

Rewritten rewrite_export(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                         const ContentDigest& read_bytes, ContentDigest* written, const TemporaryNote& note) {
  const ContentWriter write = [&](OutputFile& out) {
    Opened<InputFile> ahead = files.open_read(dir, name);
    if (!ahead) return false;
    Opened<InputFile> source = files.open_read(dir, name);
    if (!source) return false;
    for (InputFile* file : {ahead.handle.get(), source.handle.get()}) {
      const HostResult<FileIdentity> now = file->identity();
      if (!now || !same_content(*now, read)) return false;
    }
    return write_normalised_from(out, *ahead.handle, *source.handle, read_bytes);
  };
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
