// One conversion run, from the command line to the exit status.
#ifndef TOLMERE_RUN_RUN_H_
#define TOLMERE_RUN_RUN_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "board/board_files.h"
#include "platform/file_system.h"
#include "run/console.h"
#include "source/article_table.h"

namespace tolmere {

// Exit statuses besides the writer's own 0 (converted) and -1 (some output
// file or the console failed).
inline constexpr int kExitCannotRead = 1;  // no export to read, or no working directory
inline constexpr int kExitUsage = 2;       // not exactly one argument

// Everything one run touches. A fresh RunState is a fresh process.
struct RunState {
  std::filesystem::path work_dir;  // without a trailing separator
  ArticleTable table;
  std::unique_ptr<BoardState> board;  // made once work_dir is known
};

// The working directory as the run keeps it: one trailing separator removed,
// so that a drive root D:\ becomes D: and paths are built by join_path.
std::filesystem::path strip_trailing_separator(const std::filesystem::path& dir);

// Runs the converter on `arguments` (the command line without the program
// name): captures the working directory, makes sure `data` exists, prints the
// banner, checks the arguments, then normalises, loads and writes. Messages
// go to `out`; only a failure of `out` itself is told on `err`. Returns the
// exit status.
int run_conversion(std::span<const std::string> arguments, RunState& state, FileSystem& files,
                   Console& out, Console& err);

}  // namespace tolmere

#endif  // TOLMERE_RUN_RUN_H_
