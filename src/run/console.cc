#include "run/console.h"

#include "platform/terminal.h"

namespace tolmere {

void Console::say(Text said, std::initializer_list<TextArg> arguments) {
  const Text text = host_variant(said);
  status_due(now());  // the first message starts the status line's delay
  clear_status();
  last_said_.emplace(SaidLine{text, std::vector<TextArg>(arguments)});
  if (failed_) return;
  if (!write_text(text, arguments)) failed_ = true;
}

void Console::say(Text text, const TextArg& argument) { say(text, {argument}); }

void Console::end_batch() {
  batching_ = false;
  if (!failed_ && !flush()) failed_ = true;
}

bool Console::status_due(Clock::time_point at) {
  if (!first_use_) first_use_ = at;
  return at - *first_use_ >= kStatusDelay;
}

void Console::show_status(Text text, std::initializer_list<TextArg> arguments) {
  if (status_elsewhere_ != nullptr) {
    status_elsewhere_->show_status(text, arguments);
    return;
  }
  if (!is_terminal() || failed_) return;
  const Clock::time_point at = now();
  if (!status_due(at)) return;
  // Also after a line has erased it, so that lines said in quick succession
  // do not each redraw it.
  if (at - status_drawn_ < kStatusInterval) return;
  // The line's width on the screen: in code page 949 an ASCII letter is one
  // byte and one column, a Korean letter two bytes and two columns.
  const std::size_t width = console_text(text, ConsoleEncoding::kCp949, arguments).size();
  // A shorter line than the one shown leaves no letters of it behind.
  const std::size_t blanks = status_width_ > width ? status_width_ - width : 0;
  bool ok = emit("\r") && write_text(text, arguments);
  if (ok && blanks > 0) {
    std::string rest(blanks + 1, ' ');
    rest.back() = '\r';
    ok = emit(rest) && write_text(text, arguments);
  }
  status_width_ = width;
  status_drawn_ = at;
  if (!ok) failed_ = true;
}

void Console::clear_status() {
  if (status_elsewhere_ != nullptr) status_elsewhere_->clear_status();
  if (status_width_ == 0 || failed_) return;
  // A CR, blanks over the whole line and a CR.
  std::string blank(status_width_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  if (!emit(blank)) failed_ = true;
  status_width_ = 0;
}

bool Console::write_text(Text text, std::initializer_list<TextArg> arguments) {
  return emit(console_text(text, encoding_, arguments));
}

// The stream keeps the host's mode: on Windows, text mode, so that a line
// ends in CR LF on the console and in a file or pipe, as the host's console
// programs write them.
StreamConsole::StreamConsole(std::FILE* stream, ConsoleEncoding encoding, bool terminal)
    : Console(encoding), stream_(stream), terminal_(terminal) {}

bool StreamConsole::emit(std::string_view bytes) {
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  if (batching()) return ok;
  return std::fflush(stream_) == 0 && ok;
}

bool StreamConsole::flush() { return std::fflush(stream_) == 0; }

ConsoleEncoding encoding_for(std::FILE* stream) {
  return is_utf8_terminal(stream) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kCp949;
}

bool is_own_window(const ConsoleFacts& facts) {
  return facts.input_is_console && facts.output_is_console && facts.processes == 1;
}

}  // namespace tolmere
