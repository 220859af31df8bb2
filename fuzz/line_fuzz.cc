// One source line through cleaning, decoding and parsing into a fresh table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "source/article_table.h"
#include "source/loader.h"

namespace {

// Together these make size() agree with what a C string reader of c_str() would measure: the
// terminator sits right at size(), and no zero byte comes before it.
template <std::size_t Width>
void check_field(const tolmere::FieldText<Width>& field) {
  FUZZ_CHECK(field.size() <= tolmere::FieldText<Width>::kRoom);
  FUZZ_CHECK(field.c_str()[field.size()] == '\0');
  FUZZ_CHECK(field.view().find('\0') == std::string_view::npos);
}

// Holds for a record that a single line has just filled. The file stem must still be empty, since
// it is only set when the article file is named, during writing.
void check_record(const tolmere::ArticleRecord& r, std::int32_t number) {
  FUZZ_CHECK(r.number == number);
  check_field(r.date_digits);
  check_field(r.file_stem);
  check_field(r.subject);
  check_field(r.name);
  check_field(r.email);
  check_field(r.date_text);
  check_field(r.filename);
  check_field(r.filesize);
  check_field(r.ip);
  check_field(r.domain);
  FUZZ_CHECK(r.file_stem.empty());
  for (char c : r.date_digits.view()) FUZZ_CHECK(c >= '0' && c <= '9');
  FUZZ_CHECK(r.date_text.size() <= 19);
  FUZZ_CHECK(r.ip.view().find_first_of("\r\n") == std::string_view::npos);
  FUZZ_CHECK(r.domain.view().find_first_of("\r\n") == std::string_view::npos);
  if (r.text) FUZZ_CHECK(r.text->find('\0') == std::string::npos);
}

// Flattens a record into one string so that two parses can be compared with a single ==. The file
// stem is left out, as check_record already requires it to be empty.
std::string describe(const tolmere::ArticleRecord& r) {
  std::string all =
      std::to_string(r.number) + "|" + std::to_string(r.thread) + "|" + std::to_string(r.access);
  for (std::string_view field :
       {r.date_digits.view(), r.subject.view(), r.name.view(), r.email.view(), r.date_text.view(),
        r.filename.view(), r.filesize.view(), r.ip.view(), r.domain.view()}) {
    all += "|";
    all += field;
  }
  // An absent body and an empty one give different strings, so a parse that confuses them is
  // noticed.
  all += r.text ? "|text:" + std::string(*r.text) : "|no text";
  return all;
}

bool is_blank(const tolmere::ArticleRecord& r) {
  return r.number == 0 && r.thread == 0 && r.access == 0 && r.subject.empty() && r.name.empty() &&
         r.date_digits.empty() && r.text == std::nullopt && r.ip.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One table for the whole process: each input is parsed into it and the
  // one record it may touch is made fresh again afterwards.
  static tolmere::ArticleTable* table = new tolmere::ArticleTable();
  std::string line(reinterpret_cast<const char*>(data), size);
  const std::string original = line;

  // The table outlives each input, so a last number set by an earlier one would otherwise show up
  // in `last`.
  table->last_number = 0;
  std::optional<std::int32_t> touched = tolmere::load_line(*table, line).record;
  const std::int32_t last = table->last_number;
  std::string stored;
  if (touched) {
    stored = describe(table->record(*touched));
    FUZZ_CHECK(*touched >= 0 && *touched <= tolmere::kHighestArticle);
    check_record(table->record(*touched), *touched);
    // Catches a write that lands one record off. For record 0 or kHighestArticle, the neighbour
    // outside the table is skipped.
    for (std::int32_t neighbour : {*touched - 1, *touched + 1}) {
      if (neighbour >= 0 && neighbour <= tolmere::kHighestArticle)
        FUZZ_CHECK(is_blank(table->record(neighbour)));
    }
    // A line fills a record or sets the last number, not both.
    FUZZ_CHECK(last == 0);
    // Without this the parse below would start from a filled record, and a later input's neighbour
    // check could fail.
    table->record(*touched) = tolmere::ArticleRecord{};
  }
  // Nothing beyond the first line end or zero byte of the input is ever parsed.
  std::size_t cut = original.find_first_of(std::string_view("\r\n\0", 3));
  // For "1.Name=a\rb" the cut is 8, and parsing "1.Name=a" alone must give the same record and
  // last number.
  if (cut != std::string::npos) {
    std::string head = original.substr(0, cut);
    table->last_number = 0;
    std::optional<std::int32_t> again = tolmere::load_line(*table, head).record;
    FUZZ_CHECK(again == touched);
    FUZZ_CHECK(table->last_number == last);
    if (again) {
      FUZZ_CHECK(describe(table->record(*again)) == stored);
      table->record(*again) = tolmere::ArticleRecord{};
    }
  }
  return 0;
}
