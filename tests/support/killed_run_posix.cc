/*
 * Runs the converter in a forked child that kills itself at a chosen file-system call, and reads
 * from the journal what such a run leaves behind. A test can record one whole run, have
 * decided_renames_of number the calls around the decision, pass one of those numbers to
 * run_killed_at and then ask left_for_next_run for the state on disk. Call numbers count from 1,
 * which leaves 0 free to mean a call that was not found.
 */
#include "support/killed_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "board/board_files.h"
#include "board/journal_writer.h"
#include "board/run_journal.h"
#include "board/undo_record.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere::testing {

bool run_killed_before(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       const std::function<bool(const FaultyFileSystem& files, Op op,
                                                const std::filesystem::path& path)>& kill_before) {
  // Buffered output goes out before the fork, or the child would hold a copy of it and could write
  // it a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    FaultyFileSystem files(dir);
    files.fail_when([&](Op op, const std::filesystem::path& path) {
      // SIGKILL cannot be caught, so no destructor or handler of the child runs and the call about
      // to be made does not happen.
      if (kill_before(files, op, path)) raise(SIGKILL);
      return false;
    });
    run_in_process(files, arguments);
    // A run that reaches its end leaves by _exit, without the parent's exit handlers. WIFSIGNALED
    // is then false and the caller gets false.
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

bool run_killed_at(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                   std::size_t n) {
  return run_killed_before(dir, arguments,
                           [n](const FaultyFileSystem& files, Op, const std::filesystem::path&) {
                             return files.calls().size() == n;
                           });
}

LeftForNextRun left_for_next_run(const std::filesystem::path& dir) {
  const std::optional<std::string> bytes = read_file(dir / kHiddenDirName / kJournalName);
  // A journal the run had no time to write a record to changed nothing.
  if (!bytes || bytes->empty()) return LeftForNextRun::kNothing;
  RunJournal journal;
  if (parse_journal(*bytes, journal) != JournalOutcome::kWhole) return LeftForNextRun::kUnreadable;
  // Tested before the comparison of stages below, which would report a finished run as one still
  // to recover.
  if (journal.stage == RunStage::kFinished) return LeftForNextRun::kNothing;
  return journal.stage >= RunStage::kRenaming ? LeftForNextRun::kCompletion : LeftForNextRun::kRollBack;
}

const char* left_for_next_run_name(LeftForNextRun left) {
  switch (left) {
    case LeftForNextRun::kNothing:
      return "nothing to recover";
    case LeftForNextRun::kRollBack:
      return "a run to put back";
    case LeftForNextRun::kCompletion:
      return "a run to complete";
    case LeftForNextRun::kUnreadable:
      return "an unreadable journal";
  }
  return "?";
}

std::optional<DecidedRenames> decided_renames_of(const std::vector<std::string>& calls,
                                                 const std::filesystem::path& dir) {
  const auto call_of = [](const char* op, const std::filesystem::path& path) {
    return std::string(op) + " " + path.string();
  };
  const std::filesystem::path journal = dir / kHiddenDirName / kJournalName;
  const auto first = std::find(calls.begin(), calls.end(), call_of("rename", dir / "count.cgi"));
  if (first == calls.end()) return std::nullopt;
  // The last of the given call before the count.cgi rename.
  const auto last_before = [&](const std::string& call) -> std::size_t {
    const auto at = std::find(std::make_reverse_iterator(first), calls.rend(), call);
    // The distance to rend() is already the number counted from 1: a match at index 4 gives 5.
    return at == calls.rend() ? 0 : static_cast<std::size_t>(calls.rend() - at);
  };
  const auto after = [&](const std::string& call) -> std::size_t {
    const auto at = std::find(first, calls.end(), call);
    return at == calls.end() ? 0 : static_cast<std::size_t>(at - calls.begin()) + 1;
  };
  DecidedRenames found;
  found.decision_written = last_before(call_of("write", journal));
  found.decision_flushed = last_before(call_of("sync", journal));
  found.count_rename = static_cast<std::size_t>(first - calls.begin()) + 1;
  found.index_rename = after(call_of("rename", dir / "index.cgi"));
  found.undo_rename = after(call_of("rename", dir / kHiddenDirName / kUndoRecordName));
  // Comparing with <= also catches a 0 on the left, so a missing flush or undo rename is refused
  // together with one out of order.
  if (found.decision_written == 0 || found.decision_flushed <= found.decision_written ||
      found.index_rename == 0 || found.undo_rename <= found.index_rename) {
    return std::nullopt;
  }
  return found;
}

}  // namespace tolmere::testing
