/*
 * Compares file identities, checks entry names, and joins or trims paths as native text.
 */
#include "platform/file_system.h"

namespace tolmere {

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool same_content(const FileIdentity& a, const FileIdentity& b) {
  return same_file(a, b) && a.size == b.size && a.modified == b.modified;
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the NUL would otherwise end the literal.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path Directory::entry(std::string_view name) const { return join_path(path_, name); }

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name) {
  std::filesystem::path::string_type joined = base.native();
  // Appended as text because operator/ adds no separator after a bare drive: "D:" and "a" must
  // give "D:\a", not "D:a".
  joined += std::filesystem::path::preferred_separator;
  joined += path_from_name(name).native();
  return std::filesystem::path(joined);
}

std::filesystem::path strip_trailing_separator(const std::filesystem::path& dir) {
  std::filesystem::path::string_type text = dir.native();
  // Removes one separator at most; "/" becomes empty, and join_path restores it.
  if (!text.empty() && (text.back() == std::filesystem::path::preferred_separator || text.back() == '/')) {
    text.pop_back();
  }
  return std::filesystem::path(text);
}

}  // namespace tolmere
