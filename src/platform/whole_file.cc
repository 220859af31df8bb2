#include "platform/whole_file.h"

#include <array>

namespace tolmere {

std::optional<std::string> read_whole_file(FileSystem& files, const std::filesystem::path& path) {
  std::unique_ptr<InputFile> file = files.open_read(path);
  if (!file) return std::nullopt;
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  for (;;) {
    std::optional<std::size_t> got = file->read(chunk.data(), chunk.size());
    if (!got) return std::nullopt;
    if (*got == 0) return bytes;
    bytes.append(chunk.data(), *got);
  }
}

}  // namespace tolmere
