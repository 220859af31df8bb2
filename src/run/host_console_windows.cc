#include <windows.h>

#include <cstdio>

#include "run/host_console.h"

namespace tolmere {
namespace {

// `bytes` in `code_page` as UTF-16, appended to `out`, every LF as CR LF.
void append_wide(std::wstring& out, std::string_view bytes, UINT code_page) {
  if (bytes.empty()) return;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
  for (wchar_t c : wide) {
    if (c == L'\n') out.push_back(L'\r');
    out.push_back(c);
  }
}

// Writes to the console of `context`, a console handle, in pieces that any
// Windows takes in one call.
bool write_to_console(std::wstring_view text, void* context) {
  constexpr std::size_t kPiece = 8192;
  while (!text.empty()) {
    const std::size_t size = text.size() < kPiece ? text.size() : kPiece;
    DWORD taken = 0;
    if (!WriteConsoleW(static_cast<HANDLE>(context), text.data(), static_cast<DWORD>(size), &taken,
                       nullptr) ||
        taken == 0) {
      return false;
    }
    text.remove_prefix(taken);
  }
  return true;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::wstring wide_console_text(Text text, std::initializer_list<TextArg> arguments) {
  std::wstring wide;
  for (const TextPiece& piece : text_pieces(text, ConsoleEncoding::kUtf8, arguments)) {
    append_wide(wide, piece.bytes, piece.argument ? CP_ACP : CP_UTF8);
  }
  return wide;
}

bool WideConsole::write_text(Text text, std::initializer_list<TextArg> arguments) {
  return write_(wide_console_text(text, arguments), context_);
}

bool WideConsole::emit(std::string_view utf8) {
  std::wstring wide;
  append_wide(wide, utf8, CP_UTF8);
  return write_(wide, context_);
}

void WideConsole::wait_for_enter() { read_line(); }

// The console's own line editing takes the line; the C runtime hands it on
// with its line end as LF. Ended early (Ctrl-Z, Ctrl-C, the window closed),
// the cursor is put at the start of a line for what follows.
std::optional<std::string> WideConsole::read_line() {
  constexpr std::size_t kLongest = 256;  // the rest of a longer line is read and dropped
  std::string line;
  for (int c = std::getchar(); c != '\n'; c = std::getchar()) {
    if (c == EOF) {
      write_(L"\r\n", context_);
      return std::nullopt;
    }
    if (line.size() < kLongest) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::unique_ptr<Console> host_console(std::FILE* stream) {
  const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!is_console(handle)) return std::make_unique<StreamConsole>(stream, encoding_for(stream));
  ConsoleFacts facts;
  facts.output_is_console = true;
  facts.input_is_console = is_console(GetStdHandle(STD_INPUT_HANDLE));
  DWORD processes[2] = {};
  facts.processes = GetConsoleProcessList(processes, 2);
  // Anything the C library holds for the stream goes out before the console
  // is written past it.
  std::fflush(stream);
  return std::make_unique<WideConsole>(&write_to_console, handle, facts);
}

}  // namespace tolmere
