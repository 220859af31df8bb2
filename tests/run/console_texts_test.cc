#include "run/console_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/code_page_949.h"
#include "support/fixture_texts.h"
#include "support/string_console.h"

namespace tolmere {
namespace {

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

// Sizes count bytes, not characters: a Hangul syllable takes two in code page 949.
TEST(ConsoleTexts, HaveTheirByteCountsInCodePage949) {
  EXPECT_EQ(console_text(Text::kBanner, kCp949).size(), 56u);
  EXPECT_EQ(console_text(Text::kInvalidParameter, kCp949).size(), 18u);
  EXPECT_EQ(console_text(Text::kUsage, kCp949).size(), 49u);
  // 43 bytes with the two of the placeholder, so 41 around an empty path.
  EXPECT_EQ(console_text(Text::kCannotOpen, kCp949, "").size(), 41u);
}

TEST(ConsoleTexts, AsciiTextsAreTheSameInBothEncodings) {
  EXPECT_EQ(console_text(Text::kBanner, kCp949),
            "Tolmere 1.2 for Pellista 1.175 - programming by Rundle\n\n");
  EXPECT_EQ(console_text(Text::kInvalidParameter, ConsoleEncoding::kUtf8), "Invalid parameter\n");
}

TEST(ConsoleTexts, PutTheArgumentInUnchanged) {
  // The bytes b1 e8 are one character in code page 949 and must come through without conversion.
  EXPECT_EQ(console_text(Text::kCannotOpen, kCp949, "a\xb1\xe8.asc"),
            "\xc5\xa9\xb7\xb9\xc0\xcc\xc1\xf6 \xb5\xa5\xc0\xcc\xc5\xb8 \xc6\xc4\xc0\xcf [a\xb1\xe8.asc]"
            "\xc0\xbb \xbf\xad\xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n");
  EXPECT_EQ(console_text(Text::kLineCount, kCp949, -12),
            "\xc3\xd1 \xb5\xa5\xc0\xcc\xc5\xb8 \xb6\xf3\xc0\xce\xbc\xf6 : -12 \xc1\xd9\n");
  EXPECT_EQ(console_text(Text::kLastNumber, kCp949, 3),
            "\xb8\xb6\xc1\xf6\xb8\xb7 \xc0\xda\xb7\xe1 \xb9\xf8\xc8\xa3 : 3 No\n");
  // A template without a placeholder drops the argument.
  EXPECT_EQ(console_text(Text::kBanner, kCp949, "ignored"), console_text(Text::kBanner, kCp949));
}

TEST(ConsoleTexts, PutSeveralArgumentsInOrderAndNeverReadAnArgumentAsAPlaceholder) {
  EXPECT_EQ(console_text(Text::kVersion, kCp949, {"tolmere", "1.2"}), "tolmere 1.2\n");
  // Filling must not rescan its own output, or the %s just put in would take the second argument.
  EXPECT_EQ(console_text(Text::kVersion, kCp949, {"%s", "%d"}), "%s %d\n");
  EXPECT_EQ(console_text(Text::kVersion, kCp949, {"only"}), "only \n");  // a missing one is empty
  // The search for 2 includes the syllables after it, so that only the count itself matches.
  const std::string closing = console_text(Text::kConverted, ConsoleEncoding::kUtf8, {583, 2});
  EXPECT_LT(closing.find("583"), closing.find("2\xea\xb0\x9c\xec\x9e\x85"));  // "2개입"
}

TEST(ConsoleTexts, PiecesTellTheTextsOwnBytesFromItsArguments) {
  // The pieces point into the arguments, which live as long as the list.
  const std::initializer_list<TextArg> arguments = {"%d", "1.2"};
  const std::vector<TextPiece> pieces = text_pieces(Text::kVersion, kCp949, arguments);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].bytes, "%d");
  EXPECT_TRUE(pieces[0].argument);
  EXPECT_EQ(pieces[1].bytes, " ");
  EXPECT_FALSE(pieces[1].argument);
  EXPECT_EQ(pieces[2].bytes, "1.2");
  EXPECT_TRUE(pieces[2].argument);
  EXPECT_EQ(pieces[3].bytes, "\n");
  EXPECT_FALSE(pieces[3].argument);
  // A placeholder with no argument left is no piece at all.
  EXPECT_EQ(text_pieces(Text::kVersion, kCp949, {}).size(), 2u);
}

// Each text in code page 949, read by the host's own converter, is its
// UTF-8 form: iconv on POSIX hosts, MultiByteToWideChar under Windows.
TEST(ConsoleTexts, BothEncodingsHoldTheSameText) {
  // The cast needs the Text values to run from 0 to kTextCount - 1 without gaps.
  for (std::size_t t = 0; t < kTextCount; ++t) {
    const Text text = static_cast<Text>(t);
    SCOPED_TRACE(::testing::Message() << "Text value " << t);
    const std::string_view utf8 = text_template(text, ConsoleEncoding::kUtf8);
    const std::optional<std::string> read = testing::cp949_to_utf8(text_template(text, kCp949));
    // ASSERT ends the whole test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(read.has_value()) << "not code page 949, or no converter for it";
    // Both sides are unfilled templates, so their placeholders must agree in kind and order too.
    EXPECT_EQ(*read, utf8);
  }
}

// The two refusals whose advice names sudo are said on Windows in Windows'
// own words (an administrator's prompt), and as they are elsewhere.
TEST(ConsoleTexts, TheAdviceOfARefusalIsTheHostsOwn) {
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  struct Case {
    Text said;
    Text posix;
    Text windows;
  };
  const Case cases[] = {
      {Text::kDataRefused, Text::kDataRefused, Text::kDataRefusedWindows},
      {Text::kExportLinkRefused, Text::kExportLinkRefused, Text::kExportLinkRefusedWindows},
      {Text::kCannotOpen, Text::kCannotOpen, Text::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.said));
    for (ConsoleEncoding encoding : {kCp949, ConsoleEncoding::kUtf8}) {
      testing::StringConsole console(encoding);
      console.say(c.said, "x");
      EXPECT_EQ(console.bytes(), testing::fixture_text(kWindows ? c.windows : c.posix, encoding, "x"));
      EXPECT_EQ(console.last_said()->text, kWindows ? c.windows : c.posix);
    }
  }
}

// No text the Windows build says advises sudo, which Windows lacks.
TEST(ConsoleTexts, NoTextTheWindowsBuildSaysNamesSudo) {
#ifndef _WIN32
  GTEST_SKIP() << "the Windows build's texts";
#endif
  for (std::size_t t = 0; t < kTextCount; ++t) {
    SCOPED_TRACE(::testing::Message() << "Text value " << t);
    testing::StringConsole console(ConsoleEncoding::kUtf8);
    console.say(static_cast<Text>(t), {"", ""});
    EXPECT_EQ(console.bytes().find("sudo"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolmere
