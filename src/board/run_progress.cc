#include "board/run_progress.h"

#include "board/journal_writer.h"

namespace tolmere {

void RunProgress::start(JournalWriter& journal) {
  journal_ = &journal;
  stage_ = RunStage::kStarted;
  logged_ = RunStage::kStarted;
}

bool RunProgress::move_to(RunStage to, bool flush) {
  if (!is_run_step(stage_, to)) return false;
  stage_ = to;
  // A stage back where the log stands already (count.cgi put back) is not
  // entered again.
  if (!journal_ || !is_logged(to) || to == logged_) return true;
  logged_ = to;
  return journal_->enter_stage(to) && (!flush || journal_->flush());
}

}  // namespace tolmere
