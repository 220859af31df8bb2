// Whether an entry of a directory is still the file one of the run's
// records names: asked by identity on the directory handle right before
// each remove or rename, and by content once, before the first change
// (invariant 3 of DESIGN.md).
#ifndef TOLMERE_BOARD_RECORDED_FILE_H_
#define TOLMERE_BOARD_RECORDED_FILE_H_

#include <string_view>

#include "board/run_journal.h"
#include "platform/content_hasher.h"
#include "platform/file_system.h"

namespace tolmere {

enum class Recorded {
  kSame,     // the recorded file
  kOther,    // another entry stands at the name: it is not acted on
  kAbsent,   // nothing stands there
  kUnknown,  // the host cannot tell (its refusal in `failure`)
};

// Whether the entry `name` of `dir` is, itself, the regular file `identity`.
Recorded check_recorded(FileSystem& files, Directory& dir, std::string_view name, const FileKey& identity,
                        HostStatus* failure = nullptr);

// Whether `entry`, as a look at it found it, is the regular file `identity`.
bool is_recorded_file(const EntryInfo& entry, const FileKey& identity);

// Whether it is a regular file holding `content`, and with `identity` that
// very file: opened, its size compared before a byte is read, then hashed
// piece by piece, so that a file of any size costs no more memory than one
// piece.
Recorded holds_recorded(FileSystem& files, Directory& dir, std::string_view name, const FileKey* identity,
                        const ContentDigest& content, HostStatus* failure = nullptr);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RECORDED_FILE_H_
