/*
 * Turns fields into sealed text lines and checks such lines on the way back. RecordLines gathers
 * fields in line_, and end_line seals them and adds them to bytes_. On reading, unseal_line
 * recomputes the hash before it hands out a body, which fields_of then splits for the number and
 * hex parsers. These accept only the spelling the writers produce, so a value has one text form.
 */
#include "board/record_line.h"

#include <array>
#include <charconv>

#include "platform/hashing_file.h"

namespace tolmere {
namespace {

constexpr std::size_t kHashDigits = 16;
constexpr char kHex[] = "0123456789abcdef";

// Upper-case digits are refused, since kHex never writes them.
std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

}  // namespace

void append_hex(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    // A negative char would shift to a negative index into kHex; as unsigned, byte 0xe9 gives
    // "e9".
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xf]);
  }
}

void append_hash(std::string& out, std::uint64_t hash) {
  // Leading zeros are kept, because hash_of_hex refuses other lengths: 0x1f becomes fourteen zeros
  // and "1f".
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(hash >> shift) & 0xf]);
}

void append_number(std::string& out, std::uint64_t number) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  out.append(digits.data(), end);
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::optional<int> high = hex_digit(hex[i]);
    const std::optional<int> low = hex_digit(hex[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<char>(*high << 4 | *low));
  }
  return bytes;
}

std::optional<std::uint64_t> hash_of_hex(std::string_view hex) {
  if (hex.size() != kHashDigits) return std::nullopt;
  std::uint64_t hash = 0;
  for (char c : hex) {
    const std::optional<int> digit = hex_digit(c);
    if (!digit) return std::nullopt;
    hash = hash << 4 | static_cast<std::uint64_t>(*digit);
  }
  return hash;
}

std::optional<std::uint64_t> number_of(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops quietly at the first non-digit, so "12x" is caught by `end`, and a number
  // beyond 64 bits by `error`.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    // For the last field `blank` is npos, and substr cuts the huge length to what is left. Two
    // blanks in a row give an empty field.
    fields.push_back(text.substr(start, blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

void seal_line(std::string& line) {
  // Hashed before the blank is added, as unseal_line hashes only what precedes the last blank.
  const std::uint64_t hash = content_hash(line);
  line.push_back(' ');
  append_hash(line, hash);
  line.push_back('\n');
}

LineOutcome unseal_line(std::string_view bytes, std::string_view& body) {
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) return LineOutcome::kTorn;
  const std::string_view line = bytes.substr(0, lf);
  const std::size_t last_blank = line.rfind(' ');
  if (last_blank == std::string_view::npos) return LineOutcome::kCorrupt;
  const std::optional<std::uint64_t> hash = hash_of_hex(line.substr(last_blank + 1));
  if (!hash || *hash != content_hash(line.substr(0, last_blank))) return LineOutcome::kCorrupt;
  // Set only once the hash matches; on any other outcome the caller's view is left as it was.
  body = line.substr(0, last_blank);
  return LineOutcome::kWhole;
}

RecordLines& RecordLines::word(std::string_view text) {
  separate();
  // Goes in unescaped, so a blank in `text` would split the field and an LF would end the line
  // early.
  line_.append(text);
  return *this;
}

RecordLines& RecordLines::name(std::string_view bytes) {
  separate();
  append_hex(line_, bytes);
  return *this;
}

RecordLines& RecordLines::number(std::uint64_t value) {
  separate();
  append_number(line_, value);
  return *this;
}

RecordLines& RecordLines::hash(std::uint64_t value) {
  separate();
  append_hash(line_, value);
  return *this;
}

RecordLines& RecordLines::end_line() {
  seal_line(line_);
  bytes_.append(line_);
  line_.clear();
  return *this;
}

void RecordLines::separate() {
  if (!line_.empty()) line_.push_back(' ');
}

std::optional<std::uint64_t> version_of_records(std::string_view bytes, std::string_view magic) {
  std::string_view body;
  if (unseal_line(bytes, body) != LineOutcome::kWhole) return std::nullopt;
  const std::vector<std::string_view> fields = fields_of(body);
  if (fields.size() < 2 || fields[0] != magic) return std::nullopt;
  return number_of(fields[1]);
}

}  // namespace tolmere
