// How the converter's paths meet the host: names given as bytes on the
// command line, the separator, a drive root as the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file_system.h"
#include "run/run.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// "board.asc" in Korean, in code page 949.
const std::string kKoreanName = "\xb0\xd4\xbd\xc3\xc6\xc7.asc";

TEST(PathBytes, GiveBackTheBytesAPathWasMadeFrom) {
  for (const std::string& bytes : {std::string("board.asc"), kKoreanName, std::string("a b.asc")}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(path_bytes(path_from_bytes(bytes)), bytes);
  }
  EXPECT_EQ(path_bytes(path_from_bytes("")), "");
}

#ifdef _WIN32

// The C runtime reads the command line in the ANSI code page, 949 on a
// Korean host; the Windows tests run in a Korean locale under Wine.
TEST(PathFromBytes, ReadsTheAnsiCodePageOfAKoreanHost) {
  if (GetACP() != 949) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 949";
  EXPECT_EQ(path_from_bytes(kKoreanName).native(), L"\uac8c\uc2dc\ud310.asc");
  EXPECT_EQ(path_bytes(fs::path(L"\uac8c\uc2dc\ud310.asc")), kKoreanName);
}

// A word of the UTF-16 command line comes back as the very name, and shows
// in messages as the ANSI code page can: a letter it lacks as '?', never a
// look-alike such as 'e' for 'é'.
TEST(PathFromArgument, GivesBackTheWideWordOfTheCommandLine) {
  const wchar_t lone_surrogate[] = {L'x', 0xd800, L'.', L'a', L's', L'c', 0};
  for (const std::wstring& word :
       {std::wstring(L"caf\u00e9-\u00fc.asc"), std::wstring(L"\uac8c\uc2dc\ud310.asc"),
        std::wstring(lone_surrogate), std::wstring(L"D:\\board\\e.asc")}) {
    EXPECT_EQ(path_from_argument(argument_from_wide(word)).native(), word);
  }
  if (GetACP() != 949) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 949";
  EXPECT_EQ(path_bytes(path_from_argument(argument_from_wide(L"caf\u00e9-\u00fc.asc"))), "caf?-?.asc");
}

TEST(WorkDir, DriveRootLosesItsBackslashAndPathsGetOne) {
  const fs::path root = strip_trailing_separator(fs::path(L"D:\\"));
  EXPECT_EQ(root.native(), L"D:");
  EXPECT_EQ(join_path(root, "data").native(), L"D:\\data");
  EXPECT_EQ(join_path(strip_trailing_separator(fs::path(L"D:\\board")), "index.cgi").native(),
            L"D:\\board\\index.cgi");
}

#else

TEST(PathFromBytes, KeepsTheBytesOnPosixHosts) {
  EXPECT_EQ(path_from_bytes(kKoreanName).native(), kKoreanName);
  EXPECT_EQ(path_from_argument(kKoreanName).native(), kKoreanName);
  EXPECT_EQ(join_path(fs::path("/srv/board"), "data").native(), "/srv/board/data");
}

#endif

}  // namespace
}  // namespace tolmere
