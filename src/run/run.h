// One run of the converter, from the command line to the exit status.
#ifndef TOLMERE_RUN_RUN_H_
#define TOLMERE_RUN_RUN_H_

#include <filesystem>
#include <span>
#include <string>

#include "platform/file_system.h"
#include "run/console.h"
#include "run/exit_status.h"
#include "source/article_table.h"

namespace tolmere {

// Everything one run keeps. A fresh RunState is a fresh process.
struct RunState {
  std::filesystem::path work_dir;  // without a trailing separator
  ArticleTable table;
};

// Runs the converter on `arguments` (the command line without the program
// name, each word as the host's bytes: on Windows argument_from_wide of the
// UTF-16 word): a conversion of the export in the working directory, a dry run of
// one (--check, through a file system that changes nothing), --help or
// --version. Messages go to `out`; a failure of `out` never changes what the
// run does to files, and is reported on `err` at the end.
//
// A failed allocation anywhere in the run (std::bad_alloc) ends it as a
// failure, with one line: status 1 before its first change (the making of
// `data` or the export's rewrite), the failure status after it, with every
// file this run created removed and, cut short between the two renames, the
// old count.cgi put back. An interrupt ends it at its next safe point with
// kInterrupted.
ExitStatus run_conversion(std::span<const std::string> arguments, RunState& state, FileSystem& files,
                          Console& out, Console& err);

// The same with a fresh RunState made within the run, so that a failed
// allocation of the article table itself ends it the same way. For main.
ExitStatus run_conversion(std::span<const std::string> arguments, FileSystem& files, Console& out,
                          Console& err);

}  // namespace tolmere

#endif  // TOLMERE_RUN_RUN_H_
