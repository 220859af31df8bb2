// Rewriting a source export so that every field stands on one line.
//
// In an export one field, a line key=value, may be wrapped over several
// physical lines. A physical line whose content holds an '=' opens a field
// (so does the first line of the file, whatever it holds); every other line
// continues the field before it. The joining is kept apart from the rewrite,
// so it runs on the export in memory and the run decides whether to rewrite.
#ifndef TOLMERE_SOURCE_NORMALISER_H_
#define TOLMERE_SOURCE_NORMALISER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content_hasher.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"

namespace tolmere {

// What a physical line adds to its field: the line without its line end (an
// LF and the CRs directly before it, or, for the file's last line, its
// trailing CRs), then without one trailing '!',
// then without one leading blank. Every other byte stays, a zero byte or a CR
// inside the line included.
std::string_view line_content(std::string_view physical_line);

// What the bytes of a file read were: how many, and their content_hash.
using SourceDigest = ContentDigest;

// The physical lines of a file at least `window` bytes long (their line end
// counted), in file order: where each begins and whether it opens a field.
// The rewrite reads the file one window at a time and learns here what it
// cannot see of such a line within one.
struct LongLine {
  std::uint64_t offset = 0;
  bool opens = false;
};
struct LongLines {
  std::size_t window = std::size_t{1} << 20;
  std::vector<LongLine> lines;
};

// The bytes a streamed join kept, in one buffer as long as the file: the
// first `size` of them are the lines kept, back to back.
struct KeptText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::string_view view() const { return std::string_view(bytes.get(), size); }
};

// Takes one logical line, joined, at `line`: may change its `size` bytes in
// place and returns how many of them, from the first, stay. The bytes after
// those are the next line's to use.
using LineTaker = std::function<std::size_t(char* line, std::size_t size)>;

// Reads `file` once, joining its physical lines into fields as they come, in
// one buffer sized from the file's length before the first read, and hands
// each logical line to `take` as soon as it is whole (in order, the first
// line of the file opening the first; a file that joins to nothing at all
// has no line). What the lines keep stays in the buffer, back to back, and
// may be referred to for as long as it lives; only as much of the buffer is
// ever touched as the lines kept, the line being joined and one read take.
// With `digest`, sets it to the digest of the bytes read; with
// `long_lines`, adds to it the lines at least its window long. Nothing when
// the file cannot be read whole as it was when opened: a read error
// part-way, a length the host cannot tell, or more bytes than that length
// (the file grew while it was read). The length is the one
// InputFile::identity tells before the first read; a length that this host
// cannot hold in memory at all throws std::bad_alloc. Nothing too, at once,
// when an interrupt is noted (interrupt_requested); the caller distinguishes
// the two by asking. Lines already taken stay taken either way.
std::optional<KeptText> join_lines(InputFile& file, const LineTaker& take, SourceDigest* digest = nullptr,
                                   LongLines* long_lines = nullptr);

// The joined text of `file`, as join_lines joins it: its fields, each on one
// logical line, with an LF between two lines and nothing after the last,
// copied out of the buffer (for tests and measurements; a run loads the
// lines as they are joined).
std::optional<std::string> join_source(InputFile& file, SourceDigest* digest = nullptr,
                                       LongLines* long_lines = nullptr);

// Writes `joined` as the normalised file: CR LF in place of each LF, every
// other byte unchanged. Returns false at the first write that fails, and
// before the next line once an interrupt is noted.
bool write_normalised(OutputFile& out, std::string_view joined);

enum class RewriteOutcome {
  kRewritten,     // the file now holds one field per line, flushed to the disk
  kNotFlushed,    // it does, but the host could not confirm it reached the disk
  kNotRewritten,  // the file could not be replaced: left byte for byte as it was
};

struct Rewritten {
  RewriteOutcome outcome = RewriteOutcome::kNotRewritten;
  HostStatus status;  // the host's refusal, for kNotFlushed and kNotRewritten
};

// Writes the normalised file of the physical lines that `source` reads, in
// writes of about a window each. The file is read once, a window at a time,
// so memory stays two windows whatever the length of a line; a line longer
// than the window takes whether it opens a field from `long_lines`, as the
// joining of the same bytes found it. False at the first read or write that
// fails, when an interrupt is noted, or when the bytes read are not those of
// `expected` (or a long line is not among `long_lines`: not the file joined).
bool write_normalised_from(OutputFile& out, InputFile& source, const SourceDigest& expected,
                           const LongLines& long_lines);

// Replaces the export `name` in `dir`, as it was when `read`, with its
// normalised file (see replace_file: a file the running user could not
// replace, or one that is no longer the file read, is left alone). The
// export is read afresh for the rewrite, and the rewrite is made only when
// it reads as the bytes of `read_bytes`, the digest of its first read, whose
// joining found `long_lines`.
// Prints nothing. With `new_content`, a rewritten export leaves there the size
// and hash of the bytes it now holds; with `record`, its temporary file is
// told to it before it is made and right after (see PendingFile::create).
Rewritten rewrite_export(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                         const ContentDigest& read_bytes, const LongLines& long_lines,
                         ContentDigest* new_content = nullptr, TemporaryRecord* record = nullptr);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_NORMALISER_H_
