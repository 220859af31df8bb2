#include "platform/file_system.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tolmere {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name) {
  std::filesystem::path::string_type joined = base.native();
  joined += std::filesystem::path::preferred_separator;
  joined += path_from_bytes(name).native();
  return std::filesystem::path(joined);
}

#ifdef _WIN32

// std::filesystem's own narrow conversions on Windows are not the host's: it
// reads narrow text as Latin-1 and writes it as UTF-8. The ANSI calls do it
// in the ANSI code page, and so does this. Bytes with no character there
// become the code page's default character, as they would for those calls.
std::filesystem::path path_from_bytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
  return std::filesystem::path(std::move(wide));
}

std::string path_bytes(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

#else

std::filesystem::path path_from_bytes(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace tolmere
