#include "source/decoding.h"

#include <array>
#include <cstring>

#include "source/byte_scan.h"
#include "source/code_page_949.h"

namespace tolmere {

std::string_view until_zero_byte(std::string_view text) {
  std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::size_t strip_line_end(char* text, std::size_t size) {
  const std::size_t length = until_zero_byte(std::string_view(text, size)).size();
  std::size_t replaced = 0;
  // Lines hold few CR and LF bytes, mostly at their end: let memchr find them.
  for (char line_end : {'\r', '\n'}) {
    char* at = text;
    char* const end = text + length;
    while ((at = static_cast<char*>(std::memchr(at, line_end, static_cast<std::size_t>(end - at)))) !=
           nullptr) {
      *at++ = '\0';
      ++replaced;
    }
  }
  return length - replaced;
}

std::size_t strip_line_end(std::string& text) { return strip_line_end(text.data(), text.size()); }

namespace {

// hex_pair of every two bytes, by the high byte and then the low one.
const std::array<std::uint8_t, 65536> kHexPairs = [] {
  std::array<std::uint8_t, 65536> pairs{};
  for (unsigned high = 0; high < 256; ++high) {
    for (unsigned low = 0; low < 256; ++low) {
      pairs[high * 256 + low] =
          static_cast<std::uint8_t>(hex_pair(static_cast<char>(static_cast<unsigned char>(high)),
                                             static_cast<char>(static_cast<unsigned char>(low))));
    }
  }
  return pairs;
}();

}  // namespace

std::size_t url_decode(char* const bytes, std::size_t size) {
  return decode_escapes(bytes, until_zero_byte(std::string_view(bytes, size)).size());
}

std::size_t decode_escapes(char* const bytes, const std::size_t end) {
  // Up to the first escape nothing moves: that part is found eight bytes at
  // a time. From there every byte is decoded or copied without a branch on
  // which it is: both answers are made and one is kept.
  std::size_t r = find_first_of_bytes<'%', '+'>(bytes, end);
  std::size_t w = r;
  while (r + 2 < end) {
    const char c = bytes[r];
    const bool escape = c == '%';
    const auto decoded = static_cast<char>(kHexPairs[static_cast<unsigned char>(bytes[r + 1]) * 256u +
                                                     static_cast<unsigned char>(bytes[r + 2])]);
    bytes[w++] = escape ? decoded : (c == '+' ? ' ' : c);
    r += escape ? 3 : 1;
  }
  // A '%' among the last two bytes has fewer than two after it: copied alone.
  for (; r < end; ++r) bytes[w++] = bytes[r] == '+' ? ' ' : bytes[r];
  return w;
}

void url_decode(std::string& text) { text.resize(url_decode(text.data(), text.size())); }

namespace {

// The value of one character of a "%" escape: below 'A' as a signed byte
// (so 0x80 to 0xFF too) it is x - 0x30, otherwise (x AND 0xDF) - 0x37, both
// modulo 256. The mask makes 'a' to 'f' work as 'A' to 'F'.
constexpr std::array<std::uint8_t, 256> kHexValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool below_a = byte >= 0x80 || byte < 0x41;
    values[byte] = static_cast<std::uint8_t>((below_a ? byte - 0x30u : (byte & 0xDFu) - 0x37u) & 0xFFu);
  }
  return values;
}();

unsigned hex_value(char x) { return kHexValues[static_cast<unsigned char>(x)]; }

bool is_blank(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

char hex_pair(char high, char low) {
  unsigned byte = (16u * hex_value(high) + hex_value(low)) & 0xFFu;
  return static_cast<char>(static_cast<unsigned char>(byte));
}

std::int32_t to_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

void digits_only(std::string& text) {
  for (char& c : text) {
    if (c < '0' || c > '9') c = '0';
  }
}

void format_date(std::string& text) {
  std::string_view digits = until_zero_byte(text);
  if (digits.size() > 14) digits = digits.substr(0, 14);
  std::string formatted;
  formatted.reserve(19);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    formatted.push_back(digits[i]);
    switch (i + 1) {
      case 4:
      case 6:
        formatted.push_back('/');
        break;
      case 8:
        formatted.push_back(',');
        break;
      case 10:
      case 12:
        formatted.push_back(':');
        break;
      default:
        break;
    }
  }
  text = std::move(formatted);
}

namespace {

// The position of the first byte from 0x80 up at or after `i`, or the size.
std::size_t next_high_byte(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// The length of the well-formed UTF-8 sequence at `i` (whose lead byte is
// from 0x80 up), or 0. The first continuation byte keeps to a narrower range
// where that rules out overlong forms, surrogates and code points beyond
// U+10FFFF.
std::size_t utf8_sequence_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return length;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void tally_encodings(std::string_view text, EncodingTally& tally) {
  if (tally.utf8_stray) return;  // not UTF-8, whatever follows
  for (std::size_t i = next_high_byte(text, 0); i < text.size(); i = next_high_byte(text, i)) {
    const std::size_t length = utf8_sequence_at(text, i);
    if (length == 0) {
      tally.utf8_stray = true;
      return;
    }
    // A byte-order mark says nothing about the text itself.
    if (text.substr(i, length) != kByteOrderMark) tally.utf8_sequence = true;
    i += length;
  }
  if (tally.cp949_stray) return;
  for (std::size_t i = next_high_byte(text, 0); i < text.size(); i = next_high_byte(text, i + 2)) {
    if (i + 1 >= text.size() ||
        !cp949_assigns(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]))) {
      tally.cp949_stray = true;
      return;
    }
  }
}

bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_upper(text[i]) != ascii_upper(word[i])) return false;
  }
  return true;
}

}  // namespace tolmere
