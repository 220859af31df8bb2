#include "support/code_page_949.h"

#include <algorithm>

namespace tolmere::testing {

bool host_reads_one_character(unsigned char lead, unsigned char trail) {
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  const std::optional<std::string> utf8 = cp949_to_utf8(std::string_view(pair, 2));
  if (!utf8.has_value()) return false;
  // One code point: one byte of its UTF-8 form that is not a continuation byte.
  return std::count_if(utf8->begin(), utf8->end(), [](char c) { return (c & 0xC0) != 0x80; }) == 1;
}

}  // namespace tolmere::testing
