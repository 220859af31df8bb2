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
std::size_t strip_line_end(char* text, std::size_t size);

// Undoes the URL encoding of the readable part of `text` in one pass: "%hh"
// becomes the byte hex_pair(h, h), "+" a blank, every other byte stays. A "%"
// with fewer than two bytes after it is copied alone. A decoded byte is not
// decoded again; a decoded zero byte ends the readable part. `text` is cut to
// the decoded bytes. The form on bytes in place returns the number of
// decoded bytes; those after them are left as they were.
void url_decode(std::string& text);
std::size_t url_decode(char* text, std::size_t size);

// url_decode of all `size` bytes at `text`, zero bytes included, as one
// pass in place; returns the number of decoded bytes.
std::size_t decode_escapes(char* text, std::size_t size);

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

// What the bytes of a text say about their encoding, gathered over one or
// more texts: whether they hold a well-formed UTF-8 multi-byte sequence (a
// byte-order mark not counted), a byte from 0x80 up outside one, and a byte
// from 0x80 up that is not part of a well-formed code page 949 pair (one that
// code page 949 assigns a character, source/code_page_949.h). Code page 949
// text is always well-formed code page 949, even the short texts whose pairs
// happen to be well-formed UTF-8 too; text saved as UTF-8 almost never is.
struct EncodingTally {
  bool utf8_sequence = false;
  bool utf8_stray = false;
  bool cp949_stray = false;

  // UTF-8 rather than code page 949: well-formed UTF-8 with multi-byte
  // sequences in it, and not well-formed code page 949.
  bool reads_as_utf8() const { return utf8_sequence && !utf8_stray && cp949_stray; }
};

// Adds what `text` holds to `tally`. Once a byte outside UTF-8 has been seen
// the answer is known and further texts are passed over at once; ASCII is
// skipped eight bytes at a time.
void tally_encodings(std::string_view text, EncodingTally& tally);

// True when `text` begins with `word`, ASCII letters compared without regard
// to case and every other byte exactly.
bool starts_with_word(std::string_view text, std::string_view word);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_DECODING_H_
