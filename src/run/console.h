// Where the run's messages go.
#ifndef TOLMERE_RUN_CONSOLE_H_
#define TOLMERE_RUN_CONSOLE_H_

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
  explicit Console(ConsoleEncoding encoding) : encoding_(encoding) {}
  virtual ~Console() = default;

  ConsoleEncoding encoding() const { return encoding_; }

  // Writes `text` with its arguments. A failure is remembered, not returned,
  // and once a write has failed nothing more is written: the run goes on
  // exactly as it would with a working console.
  void say(Text text, std::initializer_list<TextArg> arguments = {});
  void say(Text text, const TextArg& argument);

  // True when some write has failed so far.
  bool failed() const { return failed_; }

  // The last text said, kept whether or not it could be written; nothing
  // before the first.
  const std::optional<SaidLine>& last_said() const { return last_said_; }

 protected:
  // Writes the bytes through to their destination; false on failure.
  virtual bool emit(std::string_view bytes) = 0;

 private:
  ConsoleEncoding encoding_;
  bool failed_ = false;
  std::optional<SaidLine> last_said_;
};

// A console over a C stream, in the host's mode and flushed after every
// message so that a failed write shows at once.
class StreamConsole final : public Console {
 public:
  StreamConsole(std::FILE* stream, ConsoleEncoding encoding);

 protected:
  bool emit(std::string_view bytes) override;

 private:
  std::FILE* stream_;
};

// The encoding for messages written to `stream`: UTF-8 only on a POSIX
// terminal whose locale's character set is UTF-8, code page 949 otherwise.
ConsoleEncoding encoding_for(std::FILE* stream);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CONSOLE_H_
