// Distinguishing a UTF-8 text from a code page 949 one: fixed cases, then many
// random texts of each kind from a fixed seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "source/code_page_949.h"
#include "source/decoding.h"

namespace tolmere {
namespace {

bool reads_as_utf8(const std::vector<std::string>& texts) {
  EncodingTally tally;
  for (const std::string& text : texts) tally_encodings(text, tally);
  return tally.reads_as_utf8();
}

TEST(TallyEncodings, DistinguishesUtf8FromCodePage949) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool utf8;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"ASCII", {"conf.LastNum=3", "1.Name=Kim"}, false},
      {"code page 949 Hangul", {"\xC7\xD1\xB1\xDB"}, false},
      {"code page 949 with an ASCII trail byte", {"\x81\x41\xC6\x52"}, false},
      {"UTF-8 Hangul", {"\xED\x95\x9C\xEA\xB8\x80"}, true},
      {"UTF-8 over several texts", {"abc", "\xEA\xB9\x80", "x\xEC\xB2\xA0y"}, true},
      {"four-byte UTF-8", {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}, true},
      {"two-byte UTF-8 that is code page 949 too", {"\xC7\xA1\xC8\xBF\xC2\xA1"}, false},
      {"two-byte UTF-8 that is code page 949's extension too", {"\xC2\x81\xC5\xA0\xC3\x9A"}, false},
      {"two-byte UTF-8 that is a user-defined character too", {"\xC9\xA1"}, false},
      // U+4E2D U+6587: E4 B8 is a Hanja, AD E6 a gap of the code page.
      {"UTF-8 Chinese", {"\xE4\xB8\xAD\xE6\x96\x87"}, true},
      // U+3072 U+3089 U+304C U+306A: E3 81 is a gap.
      {"UTF-8 Japanese", {"\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA"}, true},
      // U+00E9 U+00E8: C3 A9 and C3 A8 are Hangul of code page 949.
      {"short UTF-8 French that is code page 949 too", {"\xC3\xA9\xC3\xA8"}, false},
      {"a byte-order mark alone",
       {"\xEF\xBB\xBF"
        "abc"},
       false},
      {"a byte-order mark and UTF-8", {"\xEF\xBB\xBF", "\xEA\xB9\x80\xEA\xB9\x80"}, true},
      {"overlong form", {"\xC0\xAF\xEA\xB9\x80"}, false},
      {"surrogate", {"\xED\xA0\x80"}, false},
      {"beyond U+10FFFF", {"\xF4\x90\x80\x80"}, false},
      {"sequence cut at the end of a text", {"\xEA\xB9", "\x80"}, false},
      {"one stray byte among UTF-8", {"\xEA\xB9\x80", "\xB1", "\xEA\xB9\x80\xEA\xB9\x80"}, false},
      {"a lone lead byte at the end", {"\xEA\xB9\x80\xEA"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reads_as_utf8(c.texts), c.utf8);
  }
}

// The trail bytes each lead byte of code page 949 takes, by lead byte.
const std::vector<std::vector<int>>& cp949_trails() {
  static const std::vector<std::vector<int>> trails = [] {
    std::vector<std::vector<int>> by_lead(0x100);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0; trail < 0x100; ++trail) {
        if (cp949_assigns(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))) {
          by_lead[static_cast<std::size_t>(lead)].push_back(trail);
        }
      }
    }
    return by_lead;
  }();
  return trails;
}

// One random code page 949 character: a pair of any row and a trail byte it
// takes (rows 0xAD to 0xAF hold the extension's Hangul alone).
std::string random_cp949_pair(std::mt19937& random) {
  const int lead = std::uniform_int_distribution<int>(0x81, 0xFE)(random);
  const std::vector<int>& trails = cp949_trails()[static_cast<std::size_t>(lead)];
  const int trail = trails[std::uniform_int_distribution<std::size_t>(0, trails.size() - 1)(random)];
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

// One of the 345 Hangul syllables of code page 949 whose two bytes are
// well-formed UTF-8 as well: rows 0xC2 to 0xC8 with the trail bytes 0xA1 to
// 0xBF, and the extension's rows 0xC2 to 0xC5 with 0x81 to 0xA0.
std::string utf8_lookalike_syllable(std::mt19937& random) {
  const bool extension = std::bernoulli_distribution(0.4)(random);
  const int lead = std::uniform_int_distribution<int>(0xC2, extension ? 0xC5 : 0xC8)(random);
  const int trail = extension ? std::uniform_int_distribution<int>(0x81, 0xA0)(random)
                              : std::uniform_int_distribution<int>(0xA1, 0xBF)(random);
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string ascii_char(std::mt19937& random) {
  static const std::string kAscii = "abcxyzAZ019 .,=%+";
  return std::string(1, kAscii[std::uniform_int_distribution<std::size_t>(0, kAscii.size() - 1)(random)]);
}

// A random Hangul syllable U+AC00 to U+D7A3 in UTF-8.
std::string utf8_syllable(std::mt19937& random) {
  const auto code = static_cast<std::uint32_t>(std::uniform_int_distribution<int>(0xAC00, 0xD7A3)(random));
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

// `count` texts of 1 to `longest` characters, each from `pick` or ASCII.
template <typename Pick>
std::vector<std::string> random_texts(std::mt19937& random, int count, int longest, Pick pick) {
  std::vector<std::string> texts;
  for (int t = 0; t < count; ++t) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(1, longest)(random);
    for (int c = 0; c < length; ++c)
      text += std::bernoulli_distribution(0.8)(random) ? pick(random) : ascii_char(random);
    texts.push_back(text);
  }
  return texts;
}

TEST(TallyEncodings, NoCodePage949TextReadsAsUtf8) {
  std::mt19937 random(949);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::string> texts = random_texts(random, 1 + round % 20, 40, random_cp949_pair);
    ASSERT_FALSE(reads_as_utf8(texts)) << "round " << round << ": " << texts[0];
  }
}

TEST(TallyEncodings, ShortCodePage949TextsThatAreWellFormedUtf8DoNotReadAsUtf8) {
  std::mt19937 random(217);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::string> texts = random_texts(random, 1 + round % 3, 6, utf8_lookalike_syllable);
    EncodingTally tally;
    for (const std::string& text : texts) tally_encodings(text, tally);
    // Well-formed UTF-8 indeed, and still code page 949.
    ASSERT_FALSE(tally.utf8_stray) << "round " << round;
    ASSERT_FALSE(tally.reads_as_utf8()) << "round " << round << ": " << texts[0];
  }
}

TEST(TallyEncodings, Utf8TextOfSomeLengthReadsAsUtf8) {
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    // Twenty values of up to twelve characters, as the names and subjects
    // of a small board.
    const std::vector<std::string> texts = random_texts(random, 20, 12, utf8_syllable);
    ASSERT_TRUE(reads_as_utf8(texts)) << "round " << round << ": " << texts[0];
  }
}

}  // namespace
}  // namespace tolmere
