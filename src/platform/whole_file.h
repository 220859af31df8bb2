// Reading a small file whole.
#ifndef TOLMERE_PLATFORM_WHOLE_FILE_H_
#define TOLMERE_PLATFORM_WHOLE_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tolmere {

// Every byte left in `file`, or nothing when a read fails.
std::optional<std::string> read_rest(InputFile& file);

// Every byte of the regular file `name` in `dir` (a link there is not
// followed), or nothing when it cannot be opened or read to its end.
std::optional<std::string> read_whole_file(FileSystem& files, Directory& dir, std::string_view name);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_WHOLE_FILE_H_
