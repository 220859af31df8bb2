// How Windows names files in UTF-16, written as pure functions so that every
// host can test them: the command line's words carried as bytes without loss,
// and the absolute \\?\ form that takes a path past Windows' 259 characters.
// Internal to src/platform.
#ifndef TOLMERE_PLATFORM_WIDE_NAMES_H_
#define TOLMERE_PLATFORM_WIDE_NAMES_H_

#include <functional>
#include <string>
#include <string_view>

namespace tolmere {

// The UTF-8 bytes of UTF-16 `wide` (one code unit per wchar_t). A surrogate
// without its partner, which Windows allows in a name, is written as if it
// were a character of its own (three bytes), so utf16_from_utf8 gives back
// the very same units.
std::string utf8_from_utf16(std::wstring_view wide);

// The reverse of utf8_from_utf16. A byte that begins no UTF-8 sequence
// becomes U+FFFD.
std::wstring utf16_from_utf8(std::string_view bytes);

// The current directory of a drive, given its letter: "D:\board" for 'D'.
using DriveDirectory = std::function<std::wstring(wchar_t letter)>;

// `path` as Windows' \\?\ form: absolute, with backslashes only, without "."
// and ".." and without the dots and spaces that end a name (Windows drops
// those from every other path), under \\?\ (a drive) or \\?\UNC\ (a share).
// A relative path is taken from `current_dir` (an absolute path, of either
// form), a drive-relative one (D:board) from `drive_dir` of its drive, and
// one that begins with a separator from the root of `current_dir`. A path in
// the \\?\ or \\.\ form already is returned unchanged (a bare drive, \\?\D:,
// with its root's separator put on), and so is one that
// names no drive or share (such as \\server alone).
std::wstring extended_length_path(std::wstring_view path, std::wstring_view current_dir,
                                  const DriveDirectory& drive_dir);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_WIDE_NAMES_H_
