// Storing what one cleaned and decoded source line says.
#ifndef TOLMERE_SOURCE_LINE_PARSER_H_
#define TOLMERE_SOURCE_LINE_PARSER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "source/article_table.h"

namespace tolmere {

// Stores what `line` says into `table`: a "conf.LastNum" line sets
// last_number, a "conf" line is ignored, and a field line such as
// "12.Subject=Hello" sets one field of record 12. The line ends at its first
// zero byte, and nothing past that end is ever read: a key text or a value
// that would begin there reads as empty. An empty line or one of full stops
// only stores nothing. `line` is changed: the full stop after the number part
// is overwritten with a zero byte. Returns the number of the record the line
// stored into, if any; no other record is touched.
std::optional<std::int32_t> parse_line(ArticleTable& table, std::string& line);

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_LINE_PARSER_H_
