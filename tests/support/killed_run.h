// A conversion ended abruptly at a chosen call of the file-system seam, as a
// kill or a power cut ends it: POSIX hosts only.
#ifndef TOLMERE_TESTS_SUPPORT_KILLED_RUN_H_
#define TOLMERE_TESTS_SUPPORT_KILLED_RUN_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"

namespace tolmere::testing {

// Runs the converter with `arguments` in a child process, through a
// FaultyFileSystem rooted at `dir` that sends the child SIGKILL right before
// the first call for which `kill_before` says true (the call's number,
// counted from 1, is files.calls().size() then). True when the child was
// killed so.
bool run_killed_before(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                       const std::function<bool(const FaultyFileSystem& files, Op op,
                                                const std::filesystem::path& path)>& kill_before);

// The same, killed right before call `n` of the seam.
bool run_killed_at(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                   std::size_t n);

// What a killed run left for the next run to recover, as the next run's
// recovery tells it (recovery.h) from the journal in the board's hidden
// directory, read here by the product's own reader (parse_journal), so that
// a change of the journal's format changes nothing here.
enum class LeftForNextRun {
  kNothing,     // no journal, an empty one, or one of a run that finished
  kRollBack,    // a journal whose renames are not decided: the old board goes back
  kCompletion,  // the renames decided (RunStage::kRenaming or later recorded): they are completed
  kUnreadable,  // a journal torn, corrupt or of another version: the next run refuses
};
LeftForNextRun left_for_next_run(const std::filesystem::path& dir);
const char* left_for_next_run_name(LeftForNextRun left);

// The calls of the seam around a run's decision of its renames, counted from
// 1 as run_killed_at counts them, in `calls`, the calls of one whole run in
// the board directory `dir` (as FaultyFileSystem::calls gives them). A kill
// right before `decision_written` leaves the renames undecided; one right
// before any of the others leaves them decided, with the undo record not yet
// in place. Nothing when `calls` lack one of them.
struct DecidedRenames {
  std::size_t decision_written = 0;  // the write of the journal's record that decides the renames
  std::size_t decision_flushed = 0;  // the journal's flush after that record was handed to the host
  std::size_t count_rename = 0;      // the rename of the new count.cgi into place
  std::size_t index_rename = 0;      // the rename of the new index.cgi into place
  std::size_t undo_rename = 0;       // the rename of the run's undo record into place
};
std::optional<DecidedRenames> decided_renames_of(const std::vector<std::string>& calls,
                                                 const std::filesystem::path& dir);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_KILLED_RUN_H_
