/*
 * Edits field text in place and reads numbers from it, byte by byte and without regard to the
 * locale. The line-end, URL and date functions stop at the first zero byte, which readable finds
 * for them; to_number, digits_only and starts_with_word take the string at its full size.
 */
#include "source/text_ops.h"

#include <cstring>

namespace tolmere {

std::string_view readable(std::string_view text) {
  std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// The string keeps its size, as each CR or LF, inner ones too, becomes a zero byte. "a\nb\n"
// returns 2, though readable then gives only "a".
std::size_t strip_line_end(std::string& text) {
  std::size_t length = readable(text).size();
  std::size_t replaced = 0;
  for (std::size_t i = length; i-- > 0;) {
    if (text[i] == '\r' || text[i] == '\n') {
      text[i] = '\0';
      ++replaced;
    }
  }
  return length - replaced;
}

void url_decode(std::string& text) {
  const std::size_t end = readable(text).size();
  std::size_t r = 0;
  std::size_t w = 0;
  // Decoding in place works because w never passes r.
  while (r < end) {
    char c = text[r];
    // An escape cut short by the end stays as it is: "a%4" is unchanged.
    if (c == '%' && r + 2 < end) {
      text[w] = hex_pair(text[r + 1], text[r + 2]);
      r += 3;
    } else if (c == '+') {
      text[w] = ' ';
      r += 1;
    } else {
      text[w] = c;
      r += 1;
    }
    ++w;
  }
  text.resize(w);
}

namespace {

unsigned hex_value(char x) {
  auto byte = static_cast<unsigned char>(x);
  // Taken as a signed byte, 0x80 to 0xFF lie below 'A'.
  bool below_a = byte >= 0x80 || byte < 0x41;
  unsigned value = below_a ? byte - 0x30u : (byte & 0xDFu) - 0x37u;
  return value & 0xFFu;
}

bool is_blank(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

char hex_pair(char high, char low) {
  // Digits are not checked: 'G' counts as 16, so "G1" makes 257 and wraps to 1.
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
  // Unsigned, so that long input wraps instead of overflowing: "4294967297" gives 1.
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
  std::string_view digits = readable(text);
  if (digits.size() > 14) digits = digits.substr(0, 14);
  std::string formatted;
  formatted.reserve(19);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    formatted.push_back(digits[i]);
    // Separators go by position, even after the last byte: "200303" becomes "2003/03/".
    switch (i + 1) {
      case 4:
      case 6: formatted.push_back('/'); break;
      case 8: formatted.push_back(','); break;
      case 10:
      case 12: formatted.push_back(':'); break;
      default: break;
    }
  }
  text = std::move(formatted);
}

bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_upper(text[i]) != ascii_upper(word[i])) return false;
  }
  return true;
}

}  // namespace tolmere
