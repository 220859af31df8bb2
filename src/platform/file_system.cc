#include "platform/file_system.h"

namespace tolmere {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name) {
  std::filesystem::path::string_type joined = base.native();
  joined += std::filesystem::path::preferred_separator;
  joined += path_from_bytes(name).native();
  return std::filesystem::path(joined);
}

std::filesystem::path strip_trailing_separator(const std::filesystem::path& dir) {
  std::filesystem::path::string_type text = dir.native();
  if (!text.empty() && (text.back() == std::filesystem::path::preferred_separator || text.back() == '/')) {
    text.pop_back();
  }
  return std::filesystem::path(text);
}

}  // namespace tolmere
