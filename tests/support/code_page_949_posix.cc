#include "support/code_page_949.h"

#include <iconv.h>

namespace tolmere::testing {

std::optional<std::string> cp949_to_utf8(std::string_view cp949) {
  iconv_t convert = iconv_open("UTF-8", "CP949");
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(cp949);
  // A code page 949 character of one or two bytes is at most three in UTF-8.
  std::string out(in.size() * 3, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size();
  std::size_t room = out.size();
  const std::size_t done = iconv(convert, &from, &left, &to, &room);
  iconv_close(convert);
  if (done == static_cast<std::size_t>(-1) || left != 0) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

}  // namespace tolmere::testing
