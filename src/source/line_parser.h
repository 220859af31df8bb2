// Storing what one cleaned and decoded source line says.
#ifndef TOLMERE_SOURCE_LINE_PARSER_H_
#define TOLMERE_SOURCE_LINE_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "source/article_table.h"

namespace tolmere {

// What one line turned out to be.
enum class LineKind {
  kLastNumber,  // "conf.LastNum": set last_number
  kField,       // a key of the key table for an article 0 to 9,999: stored
  kUnknownKey,  // an article 0 to 9,999 but no key word matched: only `number` stored
  kOtherConf,   // a "conf" line other than the last number: ignored
  kNoNumber,    // no digit in the number part (an empty line, full stops only, text):
                // stored as article 0, which never reaches the board
  kOutOfRange,  // a number below 0 or above 9,999: ignored
};

struct ParsedLine {
  LineKind kind = LineKind::kNoNumber;
  std::optional<std::int32_t> record;  // the record the line stored into, if any
};

// Stores what `line` says into `table`: a "conf.LastNum" line sets
// last_number, a "conf" line is ignored, and a field line such as
// "12.Subject=Hello" sets one field of record 12. The line ends at its first
// zero byte, and nothing past that end is ever read: a key text or a value
// that would begin there reads as empty. An empty line or one of full stops
// only stores nothing. `line` is changed: the full stop after the number part
// is overwritten with a zero byte. No record but the one returned is touched.
// The body (`text`) refers to its bytes in `line`, which must outlive every
// use of it; every other value is copied into its field.
ParsedLine parse_line(ArticleTable& table, char* line, std::size_t size);
ParsedLine parse_line(ArticleTable& table, std::string& line);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_LINE_PARSER_H_
