#include "run/console.h"

#include "platform/terminal.h"

namespace tolmere {

void Console::say(Text text, std::initializer_list<TextArg> arguments) {
  last_said_.emplace(SaidLine{text, std::vector<TextArg>(arguments)});
  if (failed_) return;
  if (!emit(console_text(text, encoding_, arguments))) failed_ = true;
}

void Console::say(Text text, const TextArg& argument) { say(text, {argument}); }

// The stream keeps the host's mode: on Windows, text mode, so that a line
// ends in CR LF on the console and in a file or pipe, as the host's console
// programs write them.
StreamConsole::StreamConsole(std::FILE* stream, ConsoleEncoding encoding)
    : Console(encoding), stream_(stream) {}

bool StreamConsole::emit(std::string_view bytes) {
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  return std::fflush(stream_) == 0 && ok;
}

ConsoleEncoding encoding_for(std::FILE* stream) {
  return is_utf8_terminal(stream) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kCp949;
}

}  // namespace tolmere
