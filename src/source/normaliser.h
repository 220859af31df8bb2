// Rewriting a source export so that every field stands on one line.
//
// In an export one field, a line key=value, may be wrapped over several
// physical lines. A physical line whose content holds an '=' opens a field
// (so does the first line of the file, whatever it holds); every other line
// continues the field before it. The joining is kept apart from the rewrite,
// so it runs on the export in memory and the run decides whether to rewrite.
#ifndef TOLMERE_SOURCE_NORMALISER_H_
#define TOLMERE_SOURCE_NORMALISER_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The joined text of `file`: its fields, each on one logical line, with an LF
// between two lines and nothing after the last. Lines of any length are
// taken whole. It is built in one buffer sized from the file's length before
// the first line is read (the joined text is never longer than the file).
// Nothing when the file cannot be read whole as it was when opened: a read
// error part-way, a length the host cannot tell, or more bytes than that
// buffer holds (the file grew while it was read). The length is the one
// InputFile::identity tells before the first read. Nothing too, at once, when
// an interrupt is noted (interrupt_requested) during the read; the caller
// distinguishes the two by asking.
std::optional<std::string> join_source(InputFile& file);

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

// Replaces the export `name` in `dir`, as it was when `read`, with `joined`
// written as the normalised file (see replace_file: a file the running user
// could not replace, or one that is no longer the file read, is left
// alone). Prints nothing. With `written`, a rewritten export leaves there
// the size and hash of the bytes it now holds; with `note`, the temporary
// name is told to it before the file is made.
Rewritten rewrite_export(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                         std::string_view joined, ContentDigest* written = nullptr,
                         const TemporaryNote& note = nullptr);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_NORMALISER_H_
