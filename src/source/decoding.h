// Decoding the text of the source format: line ends, URL encoding, numbers
// and dates, and the small byte operations they share. They work in place
// where the text allows it and never look past the bytes they are given; a
// zero byte inside a text ends its readable part, as it does in the format.
#ifndef TOLMERE_SOURCE_DECODING_H_
#define TOLMERE_SOURCE_DECODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolmere {

// The readable part of `text`: its bytes up to the first zero byte.
std::string_view until_zero_byte(std::string_view text);

// Turns every CR and LF byte of the readable part of `text` into a zero byte
// and returns that part's length less their number. The size of `text` does
// not change.
std::size_t strip_line_end(std::string& text);

// Undoes the URL encoding of the readable part of `text` in one pass: "%hh"
// becomes the byte hex_pair(h, h), "+" a blank, every other byte stays. A "%"
// with fewer than two bytes after it is copied alone. A decoded byte is not
// decoded again; a decoded zero byte ends the readable part. `text` is cut to
// the decoded bytes.
void url_decode(std::string& text);

// The byte that the two characters of a "%" escape stand for, by plain
// arithmetic on whatever they are: %41 is 0x41, %e9 0xE9, %zz 0x53.
char hex_pair(char high, char low);

// The signed 32-bit number at the start of `text`: leading white space, one
// optional sign, then digits, wrapping around modulo 2^32. No digits give 0.
std::int32_t to_number(std::string_view text);

// Turns every byte of `text` that is not an ASCII digit into the digit 0.
void digits_only(std::string& text);

// Rewrites a date written as YYYYMMDDhhmmss as YYYY/MM/DD,hh:mm:ss. Only the
// first 14 characters count; a shorter text gets each separator only where it
// has that many characters (19990102 becomes "1999/01/02,").
void format_date(std::string& text);

// What the bytes of a text say about UTF-8: how many well-formed multi-byte
// sequences they hold (a byte-order mark not counted), and how many bytes
// from 0x80 up stand outside one.
struct Utf8Tally {
  std::uint64_t sequences = 0;
  std::uint64_t strays = 0;

  // Text with Korean in it that is UTF-8 rather than code page 949: Korean
  // code page 949 pairs are almost never well-formed UTF-8.
  bool reads_as_utf8() const { return sequences > 0 && strays == 0; }
};

// Adds what `text` holds to `tally`.
void tally_utf8(std::string_view text, Utf8Tally& tally);

// True when `text` begins with `word`, ASCII letters compared without regard
// to case and every other byte exactly.
bool starts_with_word(std::string_view text, std::string_view word);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_DECODING_H_
