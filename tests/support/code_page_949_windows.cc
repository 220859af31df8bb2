/*
 * Goes through UTF-16 in two steps, each a sizing call with a null buffer followed by a call that
 * fills a string of that size.
 */
#include "support/code_page_949.h"

#include <windows.h>

#include <climits>

namespace tolmere::testing {

std::optional<std::string> cp949_to_utf8(std::string_view cp949) {
  // The Windows conversion calls reject a length of zero, so empty text, which is valid, must be
  // answered before them.
  if (cp949.empty()) return std::string();
  if (cp949.size() > INT_MAX) return std::nullopt;
  const int in_size = static_cast<int>(cp949.size());
  const int wide_size = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, cp949.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, cp949.data(), in_size, wide.data(), wide_size);
  const int out_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (out_size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(out_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
  return out;
}

}  // namespace tolmere::testing
