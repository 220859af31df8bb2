#include "platform/file_system.h"

namespace tolmere {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name) {
  std::filesystem::path::string_type joined = base.native();
  joined += std::filesystem::path::preferred_separator;
  joined += path_from_bytes(name).native();
  return std::filesystem::path(joined);
}

}  // namespace tolmere
