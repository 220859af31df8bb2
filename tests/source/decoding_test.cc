#include "source/decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tolmere {
namespace {

using namespace std::string_literals;

TEST(StripLineEnd, ReplacesEveryCrAndLfAndCountsWhatIsLeft) {
  std::string text = "abc\r\n";
  EXPECT_EQ(strip_line_end(text), 3u);
  EXPECT_EQ(text, "abc\0\0"s);
}

TEST(StripLineEnd, CrInsideTheLineCutsTheReadableTextButNotTheCount) {
  std::string text = "ab\rcd\n";
  EXPECT_EQ(strip_line_end(text), 4u);
  EXPECT_EQ(until_zero_byte(text), "ab");
}

TEST(StripLineEnd, StopsAtTheFirstZeroByte) {
  std::string text = "ab\0c\n"s;
  EXPECT_EQ(strip_line_end(text), 2u);
  EXPECT_EQ(text, "ab\0c\n"s);
}

struct DecodeCase {
  std::string in;
  std::string out;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.in); }

class UrlDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecode, DecodesInPlace) {
  std::string text = GetParam().in;
  url_decode(text);
  EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlDecode,
                         ::testing::Values(DecodeCase{"x+y%2Bz", "x y+z"}, DecodeCase{"%c7%d1", "\xc7\xd1"},
                                           DecodeCase{"%2541", "%41"},  // a decoded byte is not decoded again
                                           DecodeCase{"ab%00cd",
                                                      "ab\0cd"s},  // %00 leaves a zero byte, decoding goes on
                                           DecodeCase{"50%", "50%"},  // '%' at the very end is copied alone
                                           DecodeCase{"%+", "% "},    // ... and decoding goes on after it
                                           DecodeCase{"a%4", "a%4"},  // one byte after '%' is not enough
                                           DecodeCase{"%41\0%42"s, "A"},  // nothing past the first zero byte
                                           DecodeCase{"", ""}));

TEST(HexPair, IsPlainArithmeticOnAnyBytes) {
  EXPECT_EQ(hex_pair('4', '1'), '\x41');
  EXPECT_EQ(hex_pair('e', '9'), '\xe9');
  EXPECT_EQ(hex_pair('E', '9'), '\xe9');
  EXPECT_EQ(hex_pair('2', 'B'), '\x2b');
  EXPECT_EQ(hex_pair('z', 'z'), '\x53');
  EXPECT_EQ(hex_pair('G', '0'), '\x00');
  // A byte from 0x80 up counts as below 'A': (0xC7 - 0x30) * 16 + (0xD1 - 0x30), modulo 256.
  EXPECT_EQ(static_cast<unsigned char>(hex_pair('\xc7', '\xd1')), (0x97 * 16 + 0xA1) % 256);
}

// The arithmetic holds at both ends of the byte range too: a zero byte is
// 0 - 0x30, and 0xFF is 0xFF - 0x30, modulo 256.
TEST(HexPair, ZeroAndTopBytesAreArithmeticToo) {
  EXPECT_EQ(static_cast<unsigned char>(hex_pair('0', '\0')), 0xD0);
  EXPECT_EQ(static_cast<unsigned char>(hex_pair('\0', '\0')), (0xD0 * 16 + 0xD0) % 256);
  EXPECT_EQ(static_cast<unsigned char>(hex_pair('0', '\xff')), 0xCF);
}

TEST(ToNumber, ReadsSigned32BitDecimal) {
  EXPECT_EQ(to_number("120"), 120);
  EXPECT_EQ(to_number(" \t12abc"), 12);
  EXPECT_EQ(to_number("-3"), -3);
  EXPECT_EQ(to_number("+7"), 7);
  EXPECT_EQ(to_number(""), 0);
  EXPECT_EQ(to_number("abc"), 0);
  EXPECT_EQ(to_number("- 5"), 0);
  EXPECT_EQ(to_number("\xa0"
                      "5"),
            0);  // bytes from 0x80 up are not white space
  EXPECT_EQ(to_number("2147483647"), 2147483647);
  EXPECT_EQ(to_number("2147483648"), -2147483647 - 1);  // wraps around modulo 2^32
  EXPECT_EQ(to_number("4294967297"), 1);
  EXPECT_EQ(to_number("-2147483648"), -2147483647 - 1);
}

TEST(DigitsOnly, TurnsEveryOtherByteIntoZero) {
  std::string text = "1999-01-02\xc7";
  digits_only(text);
  EXPECT_EQ(text, "19990010020");
}

struct DateCase {
  std::string in;
  std::string out;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.in); }

class FormatDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDate, PutsSeparatorsByPosition) {
  std::string text = GetParam().in;
  format_date(text);
  EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatDate,
                         ::testing::Values(DateCase{"19990102030405", "1999/01/02,03:04:05"},
                                           DateCase{"19990102", "1999/01/02,"},
                                           DateCase{"19990102030405060708", "1999/01/02,03:04:05"},
                                           DateCase{"1999", "1999/"}, DateCase{"199", "199"},
                                           DateCase{"1999010203040", "1999/01/02,03:04:0"},
                                           DateCase{"", ""}));

TEST(StartsWithWord, IgnoresCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(starts_with_word("CONF.LASTNUM=1", "conf.LastNum"));
  EXPECT_TRUE(starts_with_word("subjects", "Subject"));
  EXPECT_FALSE(starts_with_word("Subj", "Subject"));
  EXPECT_FALSE(starts_with_word("conf,", "conf."));
  EXPECT_FALSE(starts_with_word("\xc1", "\xe1"));  // no case folding beyond ASCII
}

// A UTF-8 export with Korean in it may hold four-byte sequences (emoji, say):
// they are UTF-8 too, from F0 90 80 80 (U+10000) to F4 8F BF BF (U+10FFFF).
TEST(TallyEncodings, FourByteSequencesAtTheEdgesOfTheirRange) {
  struct Case {
    std::string text;
    bool utf8_sequence;
    bool utf8_stray;
  };
  const Case cases[] = {
      {"\xed\x95\x9c \xf0\x9f\x98\x80", true, false},  // U+D55C, then U+1F600
      {"\xf0\x90\x80\x80", true, false},                // U+10000
      {"\xf4\x8f\xbf\xbf", true, false},                // U+10FFFF
      {"\xf0\x8f\xbf\xbf", false, true},                // overlong
      {"\xf4\x90\x80\x80", false, true},                // beyond U+10FFFF
      {"\xf5\x80\x80\x80", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EncodingTally tally;
    tally_encodings(c.text, tally);
    EXPECT_EQ(tally.utf8_sequence, c.utf8_sequence);
    EXPECT_EQ(tally.utf8_stray, c.utf8_stray);
  }
}

}  // namespace
}  // namespace tolmere
