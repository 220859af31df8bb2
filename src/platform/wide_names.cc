/*
 * Converts names between UTF-16 and UTF-8 and builds absolute paths by working on text alone;
 * current directories are handed in by the caller. Both conversions go one code point at a time
 * through append_utf8 and append_utf16, and both let a lone surrogate pass. A path is first made
 * absolute in plain form, then root_of splits off its drive or share, and components cleans only
 * what follows, so the root cannot be altered by a "..".
 */
#include "platform/wide_names.h"

#include <vector>

namespace tolmere {
namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kExtendedUnc = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";
constexpr char32_t kReplacement = 0xfffd;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool has_drive(std::wstring_view path) { return path.size() >= 2 && is_letter(path[0]) && path[1] == L':'; }

// Surrogates are not refused: 0xd800 takes the three-byte branch and becomes ed a0 80.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
    return;
  }
  // Leaves 20 bits, ten for each half: U+1F600 becomes 0xf600, which gives d83d and de00.
  c -= 0x10000;
  out.push_back(static_cast<wchar_t>(0xd800 + (c >> 10)));
  out.push_back(static_cast<wchar_t>(0xdc00 + (c & 0x3ff)));
}

// The path without its \\?\ or \\?\UNC\ prefix, in the form a user writes.
std::wstring plain_form(std::wstring_view path) {
  // The longer prefix must be tried first, as it begins with the shorter one: \\?\UNC\srv\pub
  // becomes \\srv\pub, not UNC\srv\pub.
  if (path.starts_with(kExtendedUnc)) return L"\\\\" + std::wstring(path.substr(kExtendedUnc.size()));
  if (path.starts_with(kExtended)) return std::wstring(path.substr(kExtended.size()));
  return std::wstring(path);
}

// The root of an absolute plain path: "D:" or "\\server\share"; empty when
// it has none.
std::wstring_view root_of(std::wstring_view path) {
  if (has_drive(path)) return path.substr(0, 2);
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return {};
  std::size_t end = 2;
  for (int part = 0; part < 2; ++part) {
    const std::size_t start = end;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end == start) return {};  // no server, or no share
    // Steps over the separator after the server. For \\server alone this goes one past the end,
    // and the next pass returns before substr could see it.
    if (part == 0) ++end;
  }
  return path.substr(0, end);
}

// `rest` split at its separators, with "." and ".." taken away as Windows
// takes them (".." never climbs above the root) and the dots and spaces
// that end a name dropped.
std::vector<std::wstring_view> components(std::wstring_view rest) {
  // These are views into the text behind `rest`, which must outlive them.
  std::vector<std::wstring_view> kept;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::wstring_view name = rest.substr(start, end - start);
    // Tested before the trim below, which would strip ".." to nothing and lose the step up.
    if (name == L"..") {
      if (!kept.empty()) kept.pop_back();
    } else if (name != L".") {
      while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
      if (!name.empty()) kept.push_back(name);
    }
    start = end + 1;
  }
  return kept;
}

}  // namespace

std::string utf8_from_utf16(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Keeps one 16-bit unit where wchar_t is wider.
    char32_t c = static_cast<char32_t>(wide[i]) & 0xffff;
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < wide.size()) {
      const char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xffff;
      if (low >= 0xdc00 && low < 0xe000) {
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        ++i;
      }
    }
    append_utf8(out, c);
  }
  return out;
}

std::wstring utf16_from_utf8(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // A length of 0 marks bytes that can begin nothing: continuation bytes, c0 and c1 (overlong
    // forms only), and f5 upwards, beyond U+10FFFF.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xc2 ? 0
                               : lead < 0xe0 ? 2
                               : lead < 0xf0 ? 3
                               : lead < 0xf5 ? 4
                                             : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    bool whole = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      whole = (next & 0xc0) == 0x80;
      c = (c << 6) | (next & 0x3f);
    }
    // Overlong forms and values beyond U+10FFFF are no UTF-8.
    const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
    // Surrogates are let through, so ed a0 80 gives back the lone unit d800.
    if (!whole || c < least || c > 0x10ffff) {
      append_utf16(out, kReplacement);
      // Only one byte is skipped, so what follows a broken lead is read afresh: e2 41 gives U+FFFD
      // and then A.
      ++i;
      continue;
    }
    append_utf16(out, c);
    i += length;
  }
  return out;
}

// With D:\x as the current directory, board\..\a. first becomes D:\x\board\..\a. and then
// \\?\D:\x\a, its final dot dropped.
std::wstring extended_length_path(std::wstring_view path, std::wstring_view current_dir,
                                  const DriveDirectory& drive_dir) {
  // A drive in the \\?\ form without its separator (the parent of a file
  // right in a drive root) would name the drive's device, not its root.
  if (path.size() == kExtended.size() + 2 && path.starts_with(kExtended) && path.back() == L':') {
    return std::wstring(path) + L'\\';
  }
  if (path.starts_with(kExtended) || path.starts_with(kDevice)) return std::wstring(path);
  const std::wstring here = plain_form(current_dir);
  std::wstring absolute;
  if (has_drive(path) && (path.size() == 2 || !is_separator(path[2]))) {
    // D:board is relative to the current directory of drive D.
    const bool this_drive = has_drive(here) && (here[0] | 0x20) == (path[0] | 0x20);
    absolute = (this_drive ? here : plain_form(drive_dir(path[0]))) + L"\\" + std::wstring(path.substr(2));
  } else if (has_drive(path) || (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]))) {
    absolute = std::wstring(path);
  } else if (!path.empty() && is_separator(path[0])) {
    absolute = std::wstring(root_of(here)) + std::wstring(path);
  } else {
    absolute = here + L"\\" + std::wstring(path);
  }

  // `root` and the names below are views into `absolute`, which must stay unchanged from here on.
  const std::wstring_view root = root_of(absolute);
  if (root.empty()) return std::wstring(path);
  std::wstring result = has_drive(root) ? std::wstring(kExtended) + std::wstring(root)
                                        : std::wstring(kExtendedUnc) + std::wstring(root.substr(2));
  // Only the root can still hold a forward slash, as in //server/share, since the names are split
  // at both separators.
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  const std::vector<std::wstring_view> names = components(std::wstring_view(absolute).substr(root.size()));
  if (names.empty()) result.push_back(L'\\');
  for (std::wstring_view name : names) {
    result.push_back(L'\\');
    result.append(name);
  }
  return result;
}

}  // namespace tolmere
