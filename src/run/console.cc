#include "run/console.h"

#include <clocale>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <langinfo.h>
#include <unistd.h>
#endif

namespace tolmere {

void Console::say(Text text, std::string_view argument) {
  if (!emit(console_text(text, encoding_, argument))) failed_ = true;
}

void Console::say(Text text, std::int32_t number) {
  if (!emit(console_text(text, encoding_, number))) failed_ = true;
}

StreamConsole::StreamConsole(std::FILE* stream, ConsoleEncoding encoding)
    : Console(encoding), stream_(stream) {
#ifdef _WIN32
  // The bytes go out as they are: LF stays LF, on a console as in a pipe.
  _setmode(_fileno(stream_), _O_BINARY);
#endif
}

bool StreamConsole::emit(std::string_view bytes) {
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  return std::fflush(stream_) == 0 && ok;
}

ConsoleEncoding encoding_for(std::FILE* stream) {
#ifdef _WIN32
  (void)stream;
  return ConsoleEncoding::kCp949;
#else
  if (isatty(fileno(stream)) != 1) return ConsoleEncoding::kCp949;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return ConsoleEncoding::kCp949;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  return utf8 ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kCp949;
#endif
}

}  // namespace tolmere
