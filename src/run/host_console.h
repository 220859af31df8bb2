// The consoles of this process as its host has them.
#ifndef TOLMERE_RUN_HOST_CONSOLE_H_
#define TOLMERE_RUN_HOST_CONSOLE_H_

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/console.h"

namespace tolmere {

// The console for `stream`, standard output or standard error. A file or
// pipe gets the texts in code page 949 and no status line. A POSIX terminal
// gets them in its locale's encoding (UTF-8 or code page 949) and status
// lines. A Windows console gets them in UTF-16 (see WideConsole) and status
// lines, and knows whether the window is the run's own.
std::unique_ptr<Console> host_console(std::FILE* stream);

#ifdef _WIN32
// A console that writes UTF-16 to a Windows console window, so that the
// Korean texts show whatever the console's code page. The texts come from
// the table's UTF-8 form, their arguments (paths) from the ANSI code page,
// in which the run holds them.
class WideConsole final : public Console {
 public:
  // Writes UTF-16 to the console; false on failure.
  using Writer = bool (*)(std::wstring_view text, void* context);

  WideConsole(Writer write, void* context, const ConsoleFacts& facts)
      : Console(ConsoleEncoding::kUtf8), write_(write), context_(context), facts_(facts) {}

  bool is_own_window() const override { return tolmere::is_own_window(facts_); }
  void wait_for_enter() override;
  std::optional<std::string> read_line() override;

 protected:
  bool is_terminal() const override { return true; }
  bool write_text(Text text, std::initializer_list<TextArg> arguments) override;
  bool emit(std::string_view utf8) override;

 private:
  Writer write_;
  void* context_;
  ConsoleFacts facts_;
};

// `text` with its arguments as WideConsole writes it: the text's own pieces
// converted from UTF-8, the arguments from the ANSI code page, and every LF
// written as CR LF, as the host's console programs end their lines.
std::wstring wide_console_text(Text text, std::initializer_list<TextArg> arguments);
#endif

}  // namespace tolmere

#endif  // TOLMERE_RUN_HOST_CONSOLE_H_
