#include "platform/file_system.h"

namespace tolmere {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name) {
  std::filesystem::path::string_type joined = base.native();
  joined += std::filesystem::path::preferred_separator;
  joined += std::filesystem::path(name).native();
  return std::filesystem::path(joined);
}

std::string path_bytes(const std::filesystem::path& path) { return path.string(); }

}  // namespace tolmere
