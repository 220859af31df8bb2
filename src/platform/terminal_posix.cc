/*
 * A file or pipe is turned down before the process's locale is touched, and nl_langinfo then reads
 * what setlocale has just installed.
 */
#include "platform/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

namespace tolmere {

bool is_utf8_terminal(std::FILE* stream) {
  if (isatty(fileno(stream)) != 1) return false;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace tolmere
