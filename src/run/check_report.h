// The report of a dry run (--check): what a real run would write, drop, cut
// and ignore, and what it would find in the board directory.
#ifndef TOLMERE_RUN_CHECK_REPORT_H_
#define TOLMERE_RUN_CHECK_REPORT_H_

#include <cstdint>
#include <filesystem>

#include "board/board_files.h"
#include "platform/file_system.h"
#include "run/console.h"
#include "run/exit_status.h"
#include "source/loader.h"

namespace tolmere {

// What the dry run found. `stats` is set once the export was read,
// `summary` once the writing pass ran.
struct CheckFindings {
  const LoadStats* stats = nullptr;
  const BoardSummary* summary = nullptr;
  ExitStatus status = ExitStatus::kSucceeded;  // what the real run would end with
  std::int32_t unlisted = 0;  // articles index.cgi lists now that the new one would not
  std::int32_t kept = 0;      // articles index.cgi lists now that a merged run keeps listed
};

// What the report reads: `now`, the board directory as the host has it,
// and `staying`, the dry run's file system, which no longer lists what the
// dry run pretended to remove.
struct CheckViews {
  FileSystem& now;
  FileSystem& staying;
};

// Prints the report on `out`, first and last naming the board directory:
// what a real run would change or, for a run that would not convert, what
// the dry run found; index.cgi in the board directory as it is now, and the
// article files in `data` (none when null) that stay there.
void print_check_report(Console& out, CheckViews views, Directory& board, Directory* data,
                        const CheckFindings& findings);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CHECK_REPORT_H_
