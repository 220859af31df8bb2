// Reading a small file whole.
#ifndef TOLMERE_PLATFORM_WHOLE_FILE_H_
#define TOLMERE_PLATFORM_WHOLE_FILE_H_

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace tolmere {

// Every byte of the file at `path`, or nothing when it cannot be opened or
// read to its end.
std::optional<std::string> read_whole_file(FileSystem& files, const std::filesystem::path& path);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_WHOLE_FILE_H_
