// Where the run's messages go.
#ifndef TOLMERE_RUN_CONSOLE_H_
#define TOLMERE_RUN_CONSOLE_H_

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/console_texts.h"

namespace tolmere {

// A text as it was said, with its arguments.
struct SaidLine {
  Text text;
  std::vector<TextArg> arguments;
};

// A destination for console bytes. Remembers whether any write failed.
class Console {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a run goes before it shows a status line, and how often the
  // line is redrawn after that.
  static constexpr Clock::duration kStatusDelay = std::chrono::seconds(1);
  static constexpr Clock::duration kStatusInterval = std::chrono::milliseconds(100);

  explicit Console(ConsoleEncoding encoding) : encoding_(encoding) {}
  virtual ~Console() = default;

  ConsoleEncoding encoding() const { return encoding_; }

  // Writes `text` (the host's variant of it, host_variant) with its
  // arguments, after erasing the status line if one is shown. A failure is remembered, not returned, and once
  // a write has failed nothing more is written: the run goes on exactly as it would with a working console.
  void say(Text text, std::initializer_list<TextArg> arguments = {});
  void say(Text text, const TextArg& argument);

  // Shows `text` (one that has no line end) as the status line: one line
  // rewritten in place on a terminal, once the console has been in use for
  // kStatusDelay, at most once per kStatusInterval. Anywhere but a terminal
  // it writes nothing at all. The next say() or clear_status() erases it, so
  // that the lines that stay are the same as without it.
  void show_status(Text text, std::initializer_list<TextArg> arguments);
  // Erases the status line, if one is shown.
  void clear_status();

  // True when this console shows status lines: it is a terminal.
  bool shows_status() const { return is_terminal(); }
  // From now on shows this console's status line on `other` instead, and
  // erases it there whenever this console erases its own: for standard
  // output that goes to a file or pipe while standard error is a terminal.
  // Null shows it here again.
  void show_status_on(Console* other) { status_elsewhere_ = other; }

  // True when some write has failed so far.
  bool failed() const { return failed_; }

  // Between begin_batch() and end_batch() the lines said may wait in the
  // destination's buffer instead of being flushed one by one: for the many
  // lines of a map. end_batch() flushes them; a failure then is remembered
  // as a failed write is.
  void begin_batch() { batching_ = true; }
  void end_batch();

  // True when the console is a window of this run's own, opened for it as it
  // was started from the desktop (and closed when it ends), with neither
  // input nor output redirected. Never for a console the run shares with the
  // shell or script that started it.
  virtual bool is_own_window() const { return false; }
  // Waits until the user presses Enter or input ends.
  virtual void wait_for_enter() {}
  // Reads a line the user types, without its line end; nothing when input
  // ends (or is interrupted) first. Only a window of the run's own has
  // input of its own: elsewhere nothing.
  virtual std::optional<std::string> read_line() { return std::nullopt; }
  // The last text said, kept whether or not it could be written; nothing
  // before the first.
  const std::optional<SaidLine>& last_said() const { return last_said_; }

 protected:
  // True when the bytes go to a terminal (a POSIX tty or a Windows console)
  // rather than to a file or pipe.
  virtual bool is_terminal() const { return false; }
  virtual Clock::time_point now() const { return Clock::now(); }

  // Writes `text` with its arguments; false on failure. By default the text
  // in this console's encoding, through emit().
  virtual bool write_text(Text text, std::initializer_list<TextArg> arguments);
  // Writes the bytes through to their destination; false on failure.
  // Within a batch (batching()) they may wait in a buffer until flush().
  virtual bool emit(std::string_view bytes) = 0;
  virtual bool flush() { return true; }
  bool batching() const { return batching_; }

 private:
  // Notes when the console was first used; true once kStatusDelay has passed.
  bool status_due(Clock::time_point at);

  ConsoleEncoding encoding_;
  bool failed_ = false;
  std::optional<Clock::time_point> first_use_;
  Clock::time_point status_drawn_{};  // when the status line was last drawn
  std::size_t status_width_ = 0;      // columns of the status line shown; 0 for none
  std::optional<SaidLine> last_said_;
  Console* status_elsewhere_ = nullptr;  // where the status line is shown instead
  bool batching_ = false;
};

// A console over a C stream, in the host's mode and flushed after every
// message so that a failed write shows at once. `terminal` says whether the
// stream is a terminal, where status lines are shown.
class StreamConsole final : public Console {
 public:
  StreamConsole(std::FILE* stream, ConsoleEncoding encoding, bool terminal = false);

 protected:
  bool is_terminal() const override { return terminal_; }
  bool emit(std::string_view bytes) override;
  bool flush() override;

 private:
  std::FILE* stream_;
  bool terminal_;
};

// The encoding for messages written to `stream`: UTF-8 only on a POSIX
// terminal whose locale's character set is UTF-8, code page 949 otherwise.
ConsoleEncoding encoding_for(std::FILE* stream);

// What decides whether a Windows console is a window of the run's own.
struct ConsoleFacts {
  bool input_is_console = false;   // standard input is a console, not a file or pipe
  bool output_is_console = false;  // standard output is a console
  unsigned long processes = 0;     // processes attached to the console, this one included
};

// True when `facts` describe a console window that this process alone has:
// both standard input and output are the console and no other process (a
// shell, a script's interpreter) shares it.
bool is_own_window(const ConsoleFacts& facts);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CONSOLE_H_
