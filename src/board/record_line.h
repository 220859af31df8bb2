// The line format the run's own records share (its journal, its undo
// record): fields separated by single blanks, ending in the XXH3 hash
// (16 hex digits) of everything before that last blank, and an LF. Names
// are kept as hex digits of their bytes, so that any byte a name holds
// survives.
#ifndef TOLMERE_BOARD_RECORD_LINE_H_
#define TOLMERE_BOARD_RECORD_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmere {

// Appends the bytes of `bytes` as two lower-case hex digits each.
void append_hex(std::string& out, std::string_view bytes);
// Appends `hash` as 16 lower-case hex digits.
void append_hash(std::string& out, std::uint64_t hash);
// Appends `number` in decimal.
void append_number(std::string& out, std::uint64_t number);

// The bytes of a non-empty even run of lower-case hex digits.
std::optional<std::string> bytes_of_hex(std::string_view hex);
// A hash of exactly 16 lower-case hex digits.
std::optional<std::uint64_t> hash_of_hex(std::string_view hex);
// Plain decimal digits, no sign, no leading zero but for 0 itself.
std::optional<std::uint64_t> number_of(std::string_view digits);

// The fields of `text`, split at every blank.
std::vector<std::string_view> fields_of(std::string_view text);

// Ends the record `line` (its fields so far): a blank, the hash of what it
// holds, an LF.
void seal_line(std::string& line);

// Builds a record's lines field by field, each line sealed as it ends.
class RecordLines {
 public:
  RecordLines& word(std::string_view text);
  RecordLines& name(std::string_view bytes);  // as hex digits
  RecordLines& number(std::uint64_t value);
  RecordLines& hash(std::uint64_t value);
  RecordLines& pair(std::uint64_t first, std::uint64_t second) { return number(first).number(second); }
  // Seals the line begun and starts the next.
  RecordLines& end_line();
  // The bytes of every line ended so far.
  std::string take() { return std::move(bytes_); }

 private:
  void separate();
  std::string line_;
  std::string bytes_;
};

enum class LineOutcome {
  kWhole,    // `body` holds the record's fields, without its hash
  kTorn,     // no LF: the line was cut short while it was written
  kCorrupt,  // no hash, or the wrong one
};

// Checks the record at the start of `bytes` (up to and with its first LF)
// and gives its fields before the hash in `body`, which points into `bytes`.
LineOutcome unseal_line(std::string_view bytes, std::string_view& body);

// The version the first record of `bytes` gives after `magic`, its first
// field, when that record is whole; whatever the version, the rest of its
// fields are not looked at. Nothing otherwise.
std::optional<std::uint64_t> version_of_records(std::string_view bytes, std::string_view magic);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RECORD_LINE_H_
