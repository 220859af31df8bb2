// Windows' UTF-16 names as the converter carries them: command line words as
// bytes and back without loss, and paths in the \\?\ form of any length.
#include "platform/wide_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tolmere {
namespace {

TEST(Utf8FromUtf16, GivesTheUtf8OfEveryCharacter) {
  EXPECT_EQ(utf8_from_utf16(L"board.asc"), "board.asc");
  EXPECT_EQ(utf8_from_utf16(L"caf\u00e9-\u00fc.asc"), "caf\xc3\xa9-\xc3\xbc.asc");
  EXPECT_EQ(utf8_from_utf16(L"\uac8c\uc2dc\ud310"), "\xea\xb2\x8c\xec\x8b\x9c\xed\x8c\x90");
  const wchar_t pair[] = {0xd83d, 0xde00, 0};  // U+1F600, a surrogate pair
  EXPECT_EQ(utf8_from_utf16(pair), "\xf0\x9f\x98\x80");
}

TEST(Utf8FromUtf16, GivesBackEveryNameWindowsAllows) {
  const wchar_t lone_high[] = {L'a', 0xd800, L'b', 0};
  const wchar_t lone_low[] = {0xdc00, L'x', 0};
  const wchar_t high_at_end[] = {L'x', 0xdbff, 0};
  for (const std::wstring& name :
       {std::wstring(L"caf\u00e9-\u00fc.asc"), std::wstring(L"\uac8c\uc2dc\ud310.asc"),
        std::wstring(lone_high), std::wstring(lone_low), std::wstring(high_at_end),
        std::wstring(L"\uffff")}) {
    EXPECT_EQ(utf16_from_utf8(utf8_from_utf16(name)), name);
  }
}

TEST(Utf16FromUtf8, TakesBytesThatAreNoUtf8OneByOne) {
  EXPECT_EQ(utf16_from_utf8("a\xb0\xd4z"), L"a\ufffd\ufffdz");                  // code page 949 bytes
  EXPECT_EQ(utf16_from_utf8("\xc0\xaf"), L"\ufffd\ufffd");                      // an overlong '/'
  EXPECT_EQ(utf16_from_utf8("\xe0\x80\xaf"), L"\ufffd\ufffd\ufffd");            // another
  EXPECT_EQ(utf16_from_utf8("\xf4\x90\x80\x80"), L"\ufffd\ufffd\ufffd\ufffd");  // beyond U+10FFFF
  EXPECT_EQ(utf16_from_utf8("\xe2\x82"), L"\ufffd\ufffd");                      // cut short
}

// The current directory of each drive, as a test has them.
std::wstring drive_directory(wchar_t letter) {
  if (letter == L'E' || letter == L'e') return L"E:\\elsewhere\\deep";
  return std::wstring(1, letter) + L":\\";
}

TEST(ExtendedLengthPath, MakesEveryFormAbsoluteUnderTheExtendedPrefix) {
  struct Case {
    const wchar_t* path;
    const wchar_t* current_dir;
    const wchar_t* expected;
  };
  const Case cases[] = {
      // relative to the working directory, "." and ".." taken away
      {L"board.asc", L"D:\\board", L"\\\\?\\D:\\board\\board.asc"},
      {L".\\data\\..\\index.cgi", L"D:\\board", L"\\\\?\\D:\\board\\index.cgi"},
      {L"..\\..\\..\\x.asc", L"D:\\board", L"\\\\?\\D:\\x.asc"},
      {L"data", L"D:\\", L"\\\\?\\D:\\data"},
      // forward slashes, doubled separators, names ending in dots or spaces
      {L"C:/backup//export.asc", L"D:\\board", L"\\\\?\\C:\\backup\\export.asc"},
      {L"A:/export.asc", L"D:\\board", L"\\\\?\\A:\\export.asc"},  // the first and last letters
      {L"z:\\export.asc", L"D:\\board", L"\\\\?\\z:\\export.asc"},
      {L"export.asc. .", L"D:\\board", L"\\\\?\\D:\\board\\export.asc"},
      // drive-relative: the current directory of that drive, or of this one
      {L"E:export.asc", L"D:\\board", L"\\\\?\\E:\\elsewhere\\deep\\export.asc"},
      {L"F:export.asc", L"D:\\board", L"\\\\?\\F:\\export.asc"},
      {L"d:export.asc", L"D:\\board", L"\\\\?\\D:\\board\\export.asc"},
      {L"E:", L"D:\\board", L"\\\\?\\E:\\elsewhere\\deep"},
      // rooted: the root of the working directory's drive or share
      {L"\\backup\\export.asc", L"D:\\board", L"\\\\?\\D:\\backup\\export.asc"},
      {L"\\backup\\export.asc", L"\\\\server\\share\\board",
       L"\\\\?\\UNC\\server\\share\\backup\\export.asc"},
      // drive roots
      {L"D:\\", L"C:\\", L"\\\\?\\D:\\"},
      {L"D:\\..", L"C:\\", L"\\\\?\\D:\\"},
      {L"\\\\?\\T:", L"C:\\", L"\\\\?\\T:\\"},  // the parent of \\?\T:\board.asc
      // shares: ".." never climbs above the share
      {L"\\\\server\\share\\board\\index.cgi", L"D:\\", L"\\\\?\\UNC\\server\\share\\board\\index.cgi"},
      {L"\\\\server\\share\\..\\..\\x", L"D:\\", L"\\\\?\\UNC\\server\\share\\x"},
      {L"//server/share/board", L"D:\\", L"\\\\?\\UNC\\server\\share\\board"},
      {L"index.cgi", L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\index.cgi"},
      // a working directory in the extended form already
      {L"..\\index.cgi", L"\\\\?\\D:\\board\\sub", L"\\\\?\\D:\\board\\index.cgi"},
      {L"index.cgi", L"\\\\?\\UNC\\server\\share\\b", L"\\\\?\\UNC\\server\\share\\b\\index.cgi"},
      // already in the extended or the device form: unchanged
      {L"\\\\?\\D:\\a\\..\\b", L"C:\\", L"\\\\?\\D:\\a\\..\\b"},
      {L"\\\\?\\UNC\\server\\share\\x", L"C:\\", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\.\\NUL", L"C:\\", L"\\\\.\\NUL"},
      // a share without its name names nothing: unchanged
      {L"\\\\server", L"C:\\", L"\\\\server"},
      {L"\\\\server\\", L"C:\\", L"\\\\server\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extended_length_path(c.path, c.current_dir, drive_directory), c.expected)
        << utf8_from_utf16(c.path) << " in " << utf8_from_utf16(c.current_dir);
  }
}

TEST(ExtendedLengthPath, KeepsAPathOfAnyLength) {
  std::wstring deep = L"D:\\board";
  std::wstring relative;
  for (int i = 0; i < 40; ++i) relative += L"directory-" + std::to_wstring(i) + L"\\";
  relative += L"index.cgi";
  const std::wstring converted = extended_length_path(relative, deep, drive_directory);
  EXPECT_GT(converted.size(), 400u);
  EXPECT_EQ(converted, L"\\\\?\\D:\\board\\" + relative);
}

}  // namespace
}  // namespace tolmere
