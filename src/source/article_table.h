// The whole board in memory: one record per article number 0 to 9999, and the
// two counters the loader keeps beside them.
#ifndef TOLMERE_SOURCE_ARTICLE_TABLE_H_
#define TOLMERE_SOURCE_ARTICLE_TABLE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmere {

// The length of the longest prefix of `value` that fits `room` bytes without
// splitting a code page 949 double-byte character. A byte 0x81 to 0xFE opens a
// pair with the byte after it; pairs are counted from the start of the value,
// and a pair that would not fit whole is left out whole. A value that fits is
// never cut.
std::size_t cp949_fit(std::string_view value, std::size_t room);

// A text field of fixed width: room for Width - 1 bytes and a terminating
// zero, stored in place. A longer value is cut to the room by cp949_fit.
template <std::size_t Width>
class FieldText {
  static_assert(Width >= 2 && Width <= 256);

 public:
  static constexpr std::size_t kRoom = Width - 1;

  // Stores `value`, cut to the room; returns false when it had to be cut.
  bool assign(std::string_view value) {
    std::size_t keep = cp949_fit(value, kRoom);
    for (std::size_t i = 0; i < keep; ++i) bytes_[i] = value[i];
    bytes_[keep] = '\0';
    size_ = static_cast<std::uint8_t>(keep);
    return keep == value.size();
  }

  std::string_view view() const { return std::string_view(bytes_.data(), size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* c_str() const { return bytes_.data(); }

 private:
  std::array<char, Width> bytes_{};
  std::uint8_t size_ = 0;
};

// The fields of an article that the board files show and whose value can be
// longer than the field's room: a longer value loses its end.
enum class CutField : std::uint8_t { kDate, kSubject, kName, kEmail, kFilename, kIp, kDomain };
inline constexpr std::size_t kCutFieldCount = 7;

// The source key word of each CutField, in the order of the enum.
inline constexpr std::array<std::string_view, kCutFieldCount> kCutFieldKeys = {
    "Date", "Subject", "Name", "Email", "Filename", "IP", "Domain"};

// One article. Text fields read as empty, numbers as 0 and `text` as null
// until a source line sets them. Every field holds its value but `text`,
// which refers to the body's bytes where the line was loaded.
struct ArticleRecord {
  std::int32_t number = 0;
  std::int32_t thread = 0;  // the article this one replies to; 0 opens a thread
  std::int32_t access = 0;
  FieldText<30> date_digits;
  FieldText<30> file_stem;
  FieldText<256> subject;
  FieldText<50> name;
  FieldText<80> email;
  FieldText<80> date_text;
  FieldText<256> filename;
  FieldText<32> filesize;
  std::optional<std::string_view> text;  // the body, of any length, in the loaded text
  FieldText<30> ip;
  FieldText<30> domain;
  std::uint8_t cut_fields = 0;  // bit CutField: the field's last value was cut to its room
  bool irregular_date = false;  // the last Date value was not exactly 14 ASCII digits

  bool was_cut(CutField field) const { return (cut_fields >> static_cast<unsigned>(field)) & 1u; }
  void note_cut(CutField field, bool cut) {
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(field));
    cut_fields = static_cast<std::uint8_t>(cut ? (cut_fields | bit) : (cut_fields & ~bit));
  }
};

// A count of things, and the numbers of the first few of them (line numbers,
// article numbers), for telling a person where to look.
struct NumberSample {
  static constexpr std::size_t kKept = 5;

  std::int32_t count = 0;
  std::vector<std::int32_t> first;  // at most kKept, in the order added

  void add(std::int32_t number) {
    ++count;
    if (first.size() < kKept) first.push_back(number);
  }

  // Counts `number` and keeps the kKept lowest numbers added, lowest first.
  void add_keeping_lowest(std::int32_t number) {
    ++count;
    const auto at = std::upper_bound(first.begin(), first.end(), number);
    if (at == first.end() && first.size() >= kKept) return;
    first.insert(at, number);
    if (first.size() > kKept) first.pop_back();
  }
};

inline constexpr std::int32_t kTableSize = 10000;
inline constexpr std::int32_t kHighestArticle = kTableSize - 1;

// The article table and its counters. The records live on the heap and are
// owned by the table; a new ArticleTable is all zero.
class ArticleTable {
 public:
  ArticleTable();

  // Makes every record and both counters zero again, as in a new table,
  // keeping the table's memory.
  void clear();

  ArticleRecord& record(std::int32_t number) { return (*records_)[static_cast<std::size_t>(number)]; }
  const ArticleRecord& record(std::int32_t number) const {
    return (*records_)[static_cast<std::size_t>(number)];
  }

  std::int32_t last_number = 0;  // set by "conf.LastNum", stored as read
  std::int32_t line_count = 0;   // lines the loader has read

 private:
  using Records = std::array<ArticleRecord, kTableSize>;
  struct FreeRecords {
    void operator()(Records* records) const;
  };
  std::unique_ptr<Records, FreeRecords> records_;
};

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_ARTICLE_TABLE_H_
