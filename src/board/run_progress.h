// The one state of a run: how far it got (RunStage), in memory and in its
// log. The run moves from stage to stage only by the steps of kRunSteps;
// a stage the log keeps is entered in the run's journal as the run moves to
// it, so that a later run reads where this one stood (DESIGN.md, invariants
// 5 to 8). Whether something the run made could not be taken back, and its
// journal is left for the next run, is kept beside the stage.
//
//   step                                   from              to
//   the journal made, before any change     kNone             kStarted        logged, flushed
//   the export's rewrite settled            kStarted          kExportRewritten  logged
//   a writing pass begun with no run around it (no journal: write_board_files alone)
//                                           kNone             kExportRewritten
//   every new file on the disk              kExportRewritten  kBoardFlushed   logged with the next record
//   the renames decided                     kBoardFlushed     kRenaming       logged, flushed
//   count.cgi renamed                       kRenaming         kCountRenamed   (the log's kRenaming tells it)
//   index.cgi renamed                       kCountRenamed     kRenamed        logged, flushed
//   count.cgi put back                      kCountRenamed     kRenaming       (the old pair again)
//   the journal became the undo record      kRenamed          kRecorded       (the rename is the record)
//   the undo record could not be made       kRenamed          kUnrecorded
//   the run over, its journal removed       kStarted, kExportRewritten, kBoardFlushed,
//                                           kRenaming, kRenamed  ->  kFinished  logged
//
// A run that took itself back ends in kFinished; a complete one in
// kRecorded, or kUnrecorded (its journal removed all the same); one whose journal is left for the next run
// stays where it stood, with left_over(). An undo marks its record kUndoing
// (undo_record.h), never a run.
#ifndef TOLMERE_BOARD_RUN_PROGRESS_H_
#define TOLMERE_BOARD_RUN_PROGRESS_H_

#include <array>
#include <string_view>

#include "board/run_journal.h"

namespace tolmere {

class JournalWriter;

struct RunStep {
  RunStage from;
  RunStage to;
  std::string_view what;
};

inline constexpr std::array<RunStep, 15> kRunSteps = {{
    {RunStage::kNone, RunStage::kStarted, "the journal made, before any change"},
    {RunStage::kStarted, RunStage::kExportRewritten, "the export's rewrite settled"},
    {RunStage::kNone, RunStage::kExportRewritten, "a writing pass begun with no run around it"},
    {RunStage::kExportRewritten, RunStage::kBoardFlushed, "every new file on the disk"},
    {RunStage::kBoardFlushed, RunStage::kRenaming, "the renames decided"},
    {RunStage::kRenaming, RunStage::kCountRenamed, "count.cgi renamed"},
    {RunStage::kCountRenamed, RunStage::kRenamed, "index.cgi renamed"},
    {RunStage::kCountRenamed, RunStage::kRenaming, "count.cgi put back"},
    {RunStage::kRenamed, RunStage::kRecorded, "the journal became the undo record"},
    {RunStage::kRenamed, RunStage::kUnrecorded, "the undo record could not be made"},
    {RunStage::kStarted, RunStage::kFinished, "the run over, its journal removed"},
    {RunStage::kExportRewritten, RunStage::kFinished, "the run over, its journal removed"},
    {RunStage::kBoardFlushed, RunStage::kFinished, "the run over, its journal removed"},
    {RunStage::kRenaming, RunStage::kFinished, "the run over, its journal removed"},
    {RunStage::kRenamed, RunStage::kFinished, "the run over, its journal removed"},
}};

// Whether kRunSteps has a step from `from` to `to`.
constexpr bool is_run_step(RunStage from, RunStage to) {
  for (const RunStep& step : kRunSteps) {
    if (step.from == from && step.to == to) return true;
  }
  return false;
}

class RunProgress {
 public:
  RunStage stage() const { return stage_; }
  // The run's journal, once it keeps one; null before, after its end, and
  // in a run without one.
  JournalWriter* journal() const { return journal_; }

  // Moves to kStarted with `journal`, whose start entered that stage.
  void start(JournalWriter& journal);
  // Moves to `to`, which must be a step of kRunSteps from the stage now
  // (otherwise nothing moves, and false); a stage the log keeps is entered
  // in the journal, when there is one and it does not stand there already,
  // and with `flush` put on the disk.
  // The move is made in memory whatever the log answers: false when the
  // journal refused the stage, which it then no longer tells.
  bool move_to(RunStage to, bool flush = false);
  // Forgets the journal, once it is closed, removed or became the record.
  void end_journal() { journal_ = nullptr; }

  // The first change has begun: the run is no longer at kNone.
  bool changing() const { return stage_ != RunStage::kNone; }
  // Both new board files are in place.
  bool in_place() const {
    return stage_ == RunStage::kRenamed || stage_ == RunStage::kRecorded || stage_ == RunStage::kUnrecorded;
  }

  // Something the run made could not be removed or put back: its journal is
  // what the next run needs to recover it. Set once, never cleared.
  void leave_for_next_run() { left_over_ = true; }
  bool left_over() const { return left_over_; }

 private:
  RunStage stage_ = RunStage::kNone;
  RunStage logged_ = RunStage::kNone;  // the last stage entered in the journal
  JournalWriter* journal_ = nullptr;
  bool left_over_ = false;
};

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RUN_PROGRESS_H_
