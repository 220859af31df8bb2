// The report of a dry run (--check): what a real run would write, drop, cut
// and ignore, and what it would find in the board directory.
#ifndef TOLMERE_RUN_CHECK_REPORT_H_
#define TOLMERE_RUN_CHECK_REPORT_H_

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
  ExitStatus status = ExitStatus::kConverted;  // what the real run would end with
};

// Prints the report on `out`, looking at index.cgi in the board directory
// and the files in `data` (none when null) as they are now.
void print_check_report(Console& out, FileSystem& files, Directory& board, Directory* data,
                        const CheckFindings& findings);

}  // namespace tolmere

#endif  // TOLMERE_RUN_CHECK_REPORT_H_
