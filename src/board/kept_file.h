// Keeping a board file under a second name in the run's hidden directory, so
// that it can be put back by a rename later: the old index.cgi and count.cgi
// that an undo gives back, the new count.cgi while an undo renames.
#ifndef TOLMERE_BOARD_KEPT_FILE_H_
#define TOLMERE_BOARD_KEPT_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolmere {

// A new run's tag: 16 lower-case hex digits, told from every other run's.
std::string new_run_tag();

// The name under which the hidden directory keeps the old board file
// `board_name` (index.cgi or count.cgi) for the run tagged `run`:
// "<board name>.<run tag>", so that the files of two runs stand side by
// side and none is named like a leftover (invariant 9).
std::string kept_name(std::string_view board_name, std::string_view run);
// Whether `name` is a kept name of `board_name` (its tag 16 lower-case hex
// digits).
bool is_kept_name(std::string_view name, std::string_view board_name);

// Keeps the regular file `name` of `dir`, which must be the file of
// `expected`, as the new entry `kept` of `hidden`: a hard link to the very
// file, or where the host has none, a copy made through the file opened
// without following a link, with its permission bits, owner and group. The
// identity of the kept file (for a link, that of the file itself), or the
// host's refusal when it cannot be kept (a code of 0 when `name` no longer
// names that file); a copy begun is removed again.
HostResult<FileIdentity> keep_file(FileSystem& files, Directory& dir, std::string_view name,
                                   const FileIdentity& expected, Directory& hidden, std::string_view kept);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_KEPT_FILE_H_
