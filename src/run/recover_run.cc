/*
 * Turns the outcome of recover_board into a console line and a decision for the caller: an empty
 * optional lets the run go on, a status ends it.
 */
#include "run/recover_run.h"

#include "board/recovery.h"
#include "run/console_report.h"

namespace tolmere {

std::optional<ExitStatus> recover_unfinished_run(FileSystem& files, Directory& board, bool dry_run,
                                                 Console& out) {
  ConsoleReport report(out, board.path(), dry_run);
  const RecoveryResult recovered = recover_board(files, board, report);
  switch (recovered.outcome) {
    case RecoveryOutcome::kNothing:
      return std::nullopt;
    case RecoveryOutcome::kRolledBack:
      // Both texts take the same two counts: 3 articles and 1 temporary file give {3, 1}, dry run
      // or not.
      out.say(dry_run ? Text::kWouldRollBack : Text::kRecoveredRolledBack,
              {recovered.removed_articles, recovered.removed_temporaries});
      return std::nullopt;
    case RecoveryOutcome::kCompleted:
      out.say(dry_run ? Text::kWouldComplete : Text::kRecoveredCompleted);
      return std::nullopt;
    case RecoveryOutcome::kInProgress:
      out.say(Text::kBoardLocked, path_bytes(board.path()));
      return ExitStatus::kNotConverted;
    case RecoveryOutcome::kUnreadable:
      out.say(Text::kJournalUnreadable, path_bytes(recovered.journal));
      return ExitStatus::kNotConverted;
    // Leaves the switch for the failure below, which also catches a value outside the enumerators,
    // so no path ends without a return.
    case RecoveryOutcome::kIncomplete:
      break;
  }
  out.say(Text::kRecoveryIncomplete, path_bytes(recovered.journal));
  return ExitStatus::kFailed;
}

}  // namespace tolmere
