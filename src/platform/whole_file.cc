/*
 * Gathers a file's bytes in chunks of 64 KiB until a read gives 0, the end; a failed read drops
 * what was gathered.
 */
#include "platform/whole_file.h"

#include <array>

namespace tolmere {

std::optional<std::string> read_rest(InputFile& file) {
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const HostResult<std::size_t> got = file.read(chunk.data(), chunk.size());
    if (!got) return std::nullopt;
    // An empty file gives an empty string, not nullopt.
    if (*got == 0) return bytes;
    bytes.append(chunk.data(), *got);
  }
}

std::optional<std::string> read_whole_file(FileSystem& files, Directory& dir, std::string_view name) {
  Opened<InputFile> file = files.open_read(dir, name);
  if (!file) return std::nullopt;
  return read_rest(*file.handle);
}

}  // namespace tolmere
