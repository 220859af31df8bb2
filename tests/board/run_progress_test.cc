#include "board/run_progress.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/journal_writer.h"
#include "support/memory_file_system.h"

namespace tolmere {
namespace {

constexpr RunStage kAllStages[] = {
    RunStage::kNone,     RunStage::kStarted,  RunStage::kExportRewritten, RunStage::kBoardFlushed,
    RunStage::kRenaming, RunStage::kCountRenamed, RunStage::kRenamed,     RunStage::kRecorded,
    RunStage::kUnrecorded, RunStage::kFinished, RunStage::kUndoing,
};

// The steps from kNone to `stage` along the table, shortest first; nothing
// when the table never gets there.
std::optional<std::vector<RunStage>> path_to(RunStage stage) {
  std::map<RunStage, std::vector<RunStage>> reached = {{RunStage::kNone, {}}};
  std::deque<RunStage> open = {RunStage::kNone};
  while (!open.empty()) {
    const RunStage at = open.front();
    open.pop_front();
    if (at == stage) return reached.at(at);
    for (const RunStep& step : kRunSteps) {
      if (step.from != at || reached.contains(step.to)) continue;
      std::vector<RunStage> path = reached.at(at);
      path.push_back(step.to);
      reached.emplace(step.to, std::move(path));
      open.push_back(step.to);
    }
  }
  return std::nullopt;
}

// A progress at `stage`, brought there by the table's own steps, with no
// journal.
RunProgress progress_at(RunStage stage) {
  RunProgress progress;
  const std::vector<RunStage> path = path_to(stage).value();
  for (RunStage next : path) EXPECT_TRUE(progress.move_to(next)) << static_cast<int>(next);
  return progress;
}

struct Journal {
  Journal() {
    EXPECT_TRUE(memory.make_directories(testing::MemoryFileSystem::root() / "board"));
    board = memory.open_directory(testing::MemoryFileSystem::root() / "board").handle;
    HostStatus failure;
    writer = JournalWriter::start(memory, *board, "0123456789abcdef", failure);
    EXPECT_TRUE(writer);
  }
  // The stages the journal holds, in order.
  std::vector<RunStage> stages() {
    std::vector<RunStage> found;
    std::string bytes = memory.read_file(testing::MemoryFileSystem::root() / "board/.tolmere/journal").value();
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n') + 1;
      JournalRecord record;
      EXPECT_EQ(parse_record(bytes.substr(0, end), record), RecordOutcome::kRecord);
      if (record.kind == RecordKind::kStage) found.push_back(record.stage);
      bytes.erase(0, end);
    }
    return found;
  }

  testing::MemoryFileSystem memory;
  std::unique_ptr<Directory> board;
  std::unique_ptr<JournalWriter> writer;
};

// Every stage of a run is reached by the table, and every step the table
// lists moves the run; a move it does not list moves nothing.
TEST(RunProgress, EveryStepOfTheTableMovesTheRunAndNoOtherMoveDoes) {
  for (RunStage stage : kAllStages) {
    if (stage == RunStage::kUndoing) continue;  // an undo record's, never a run's
    EXPECT_TRUE(path_to(stage)) << "no step reaches stage " << static_cast<int>(stage);
  }
  for (const RunStep& step : kRunSteps) {
    SCOPED_TRACE(std::string(step.what));
    RunProgress progress = progress_at(step.from);
    ASSERT_EQ(progress.stage(), step.from);
    EXPECT_TRUE(progress.move_to(step.to));
    EXPECT_EQ(progress.stage(), step.to);
  }
  for (RunStage from : kAllStages) {
    if (!path_to(from)) continue;
    for (RunStage to : kAllStages) {
      if (is_run_step(from, to)) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(from)) + " -> " + std::to_string(static_cast<int>(to)));
      RunProgress progress = progress_at(from);
      EXPECT_FALSE(progress.move_to(to));
      EXPECT_EQ(progress.stage(), from);
    }
  }
}

// The stages the log keeps are entered in the journal as the run moves to
// them, in the order of the table, each once; those in memory only never are.
TEST(RunProgress, TheLogKeepsTheStagesItKnowsAsTheRunMoves) {
  const struct {
    const char* name;
    std::vector<RunStage> moves;  // after the start
    std::vector<RunStage> logged;
  } walks[] = {
      {"a complete run",
       {RunStage::kExportRewritten, RunStage::kBoardFlushed, RunStage::kRenaming, RunStage::kCountRenamed,
        RunStage::kRenamed, RunStage::kRecorded},
       {RunStage::kStarted, RunStage::kExportRewritten, RunStage::kBoardFlushed, RunStage::kRenaming,
        RunStage::kRenamed}},
      {"count.cgi put back, the run over",
       {RunStage::kExportRewritten, RunStage::kBoardFlushed, RunStage::kRenaming, RunStage::kCountRenamed,
        RunStage::kRenaming, RunStage::kFinished},
       {RunStage::kStarted, RunStage::kExportRewritten, RunStage::kBoardFlushed, RunStage::kRenaming,
        RunStage::kFinished}},
      {"a failed pass", {RunStage::kExportRewritten, RunStage::kFinished},
       {RunStage::kStarted, RunStage::kExportRewritten, RunStage::kFinished}},
  };
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.name);
    Journal journal;
    ASSERT_TRUE(journal.writer);
    RunProgress progress;
    progress.start(*journal.writer);
    EXPECT_EQ(progress.journal(), journal.writer.get());
    for (RunStage next : walk.moves) EXPECT_TRUE(progress.move_to(next)) << static_cast<int>(next);
    EXPECT_EQ(journal.stages(), walk.logged);
  }
}

// A run's own facts beside its stage: whether it changed anything, whether
// both new files are in place, and whether its journal is left for the next
// run, which only grows.
TEST(RunProgress, TellsWhatTheRunsFlagsTold) {
  EXPECT_FALSE(progress_at(RunStage::kNone).changing());
  for (RunStage stage : kAllStages) {
    if (stage == RunStage::kNone || stage == RunStage::kUndoing) continue;
    SCOPED_TRACE(static_cast<int>(stage));
    const RunProgress progress = progress_at(stage);
    EXPECT_EQ(progress.in_place(), stage == RunStage::kRenamed || stage == RunStage::kRecorded ||
                                       stage == RunStage::kUnrecorded);
  }
  RunProgress progress = progress_at(RunStage::kCountRenamed);
  EXPECT_FALSE(progress.left_over());
  progress.leave_for_next_run();
  EXPECT_TRUE(progress.left_over());
  EXPECT_TRUE(progress.move_to(RunStage::kRenaming));
  EXPECT_TRUE(progress.left_over());
}

}  // namespace
}  // namespace tolmere
