#include "source/line_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "source/decoding.h"

namespace tolmere {
namespace {

enum class Key {
  kThread,
  kDate,
  kSubject,
  kName,
  kEmail,
  kFilename,
  kFilesize,
  kAccess,
  kIp,
  kDomain,
  kText
};

struct KeyWord {
  std::string_view word;
  Key key;
};

// Compared in this order; no key word is a prefix of another.
constexpr std::array<KeyWord, 11> kKeyWords = {{
    {"Thread", Key::kThread},
    {"Date", Key::kDate},
    {"Subject", Key::kSubject},
    {"Name", Key::kName},
    {"Email", Key::kEmail},
    {"Filename", Key::kFilename},
    {"Filesize", Key::kFilesize},
    {"Access", Key::kAccess},
    {"IP", Key::kIp},
    {"Domain", Key::kDomain},
    {"Text", Key::kText},
}};

constexpr std::string_view kLastNumber = "conf.LastNum";
constexpr std::string_view kConf = "conf";

// The zero-terminated text that begins at `start` of a line whose readable
// part is `line`: empty when it would begin past the line's end.
std::string_view text_at(std::string_view line, std::size_t start) {
  if (start >= line.size()) return {};
  return until_zero_byte(line.substr(start));
}

bool is_all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The IP and Domain fields: the value is fitted to the room first, never
// splitting a code page 949 pair, and then cut at its first CR or LF. Fitting
// first matters when a lead byte stands right before a CR at the end of the
// room: the pair it would open does not fit, so the lead byte goes too.
// Returns false when bytes before the first CR or LF were lost to the room.
bool assign_up_to_line_end(FieldText<30>& field, std::string_view value) {
  const std::size_t line_end = std::min(value.find_first_of("\r\n"), value.size());
  const std::string_view fitted = value.substr(0, cp949_fit(value, FieldText<30>::kRoom));
  field.assign(fitted.substr(0, std::min(line_end, fitted.size())));
  return fitted.size() >= line_end;
}

void store(ArticleRecord& record, Key key, std::string_view value) {
  switch (key) {
    case Key::kThread:
      record.thread = to_number(value);
      break;
    case Key::kDate: {
      record.note_cut(CutField::kDate, !record.date_digits.assign(value));
      record.irregular_date = value.size() != 14 || !is_all_digits(value);
      std::string digits(record.date_digits.view());
      digits_only(digits);
      record.date_digits.assign(digits);
      std::string date(value.substr(0, cp949_fit(value, decltype(record.date_text)::kRoom)));
      format_date(date);
      record.date_text.assign(date);
      break;
    }
    case Key::kSubject:
      record.note_cut(CutField::kSubject, !record.subject.assign(value));
      break;
    case Key::kName:
      record.note_cut(CutField::kName, !record.name.assign(value));
      break;
    case Key::kEmail:
      record.note_cut(CutField::kEmail, !record.email.assign(value));
      break;
    case Key::kFilename:
      record.note_cut(CutField::kFilename, !record.filename.assign(value));
      break;
    case Key::kFilesize:
      record.filesize.assign(value);
      break;  // never written out
    case Key::kAccess:
      record.access = to_number(value);
      break;
    case Key::kIp:
      record.note_cut(CutField::kIp, !assign_up_to_line_end(record.ip, value));
      break;
    case Key::kDomain:
      record.note_cut(CutField::kDomain, !assign_up_to_line_end(record.domain, value));
      break;
    case Key::kText:
      record.text = value;  // refers to the line: no copy of a body of any length
      break;
  }
}

bool has_digit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

}  // namespace

ParsedLine parse_line(ArticleTable& table, std::string& line) {
  return parse_line(table, line.data(), line.size());
}

ParsedLine parse_line(ArticleTable& table, char* line, std::size_t size) {
  // The line as it stands after decoding: up to its first zero byte. The zero
  // written over the full stop below does not move this end, and the view
  // sees it, as the key text must.
  const std::size_t end = until_zero_byte(std::string_view(line, size)).size();
  const std::string_view whole(line, end);

  if (starts_with_word(whole, kLastNumber)) {
    table.last_number = to_number(text_at(whole, kLastNumber.size() + 1));
    return {LineKind::kLastNumber, std::nullopt};
  }

  std::size_t start = whole.find_first_not_of('.');
  if (start == std::string_view::npos)
    return {LineKind::kNoNumber, std::nullopt};  // empty, or full stops only
  std::size_t stop = whole.find('.', start);
  if (stop == std::string_view::npos) stop = end;
  if (stop < end) line[stop] = '\0';
  const std::string_view number_part = whole.substr(start, stop - start);

  if (starts_with_word(number_part, kConf)) return {LineKind::kOtherConf, std::nullopt};
  const std::int32_t n = to_number(number_part);
  // The key text is found K + 1 bytes from the start of the line, K being
  // the number part's length; it reads the zero byte that now stands where
  // the full stop was.
  const std::string_view key_text = text_at(whole, number_part.size() + 1);
  if (n < 0 || n > kHighestArticle) return {LineKind::kOutOfRange, std::nullopt};

  ArticleRecord& record = table.record(n);
  record.number = n;
  const LineKind stored = has_digit(number_part) ? LineKind::kField : LineKind::kNoNumber;
  for (const KeyWord& key : kKeyWords) {
    if (!starts_with_word(key_text, key.word)) continue;
    // The value begins at the second byte after the key word, the separator
    // byte between them being skipped untested.
    const std::size_t key_start = number_part.size() + 1;
    store(record, key.key, text_at(whole, key_start + key.word.size() + 1));
    return {stored, n};
  }
  return {stored == LineKind::kField ? LineKind::kUnknownKey : LineKind::kNoNumber, n};
}

}  // namespace tolmere
