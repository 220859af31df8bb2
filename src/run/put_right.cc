/*
 * Runs the board's recovery and turns its outcome into the caller's next step: go on, or end with
 * a status. recover_board reports single files through ConsoleRecoveryReport while it works, so
 * their lines come before the line that sums up the outcome.
 */
#include "run/put_right.h"

#include "board/recovery.h"
#include "run/failure_reason.h"
#include "run/failure_text.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// Prints on the console what the recovery of an unfinished run finds.
class ConsoleRecoveryReport final : public RecoveryReport {
 public:
  explicit ConsoleRecoveryReport(Console& out) : out_(out) {}

  void file_kept(const fs::path& path) override { out_.say(Text::kRecoveryKept, path_bytes(path)); }
  void file_failed(FileFailure failure, const fs::path& path, const HostStatus& reason) override {
    out_.say(text_for(failure), {path_bytes(path), failure_reason(reason, out_.encoding())});
  }

 private:
  // Borrowed: the console must outlive the report.
  Console& out_;
};

}  // namespace

std::optional<ExitStatus> put_right_unfinished_run(FileSystem& files, Directory& board, bool dry_run,
                                                   Console& out) {
  ConsoleRecoveryReport report(out);
  // The recovery is not told of dry_run, which here only picks the wording: for a dry run the
  // caller must pass a `files` that keeps changes off the host.
  const RecoveryResult recovered = recover_board(files, board, report);
  switch (recovered.outcome) {
    case RecoveryOutcome::kNothing:
      return std::nullopt;
    case RecoveryOutcome::kRolledBack:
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
    case RecoveryOutcome::kIncomplete:
      break;
  }
  // Ends with kFailed, where the two refusals above end with kNotConverted, so the caller can tell
  // them apart.
  out.say(Text::kRecoveryIncomplete, path_bytes(recovered.journal));
  return ExitStatus::kFailed;
}

}  // namespace tolmere
