// The export and the board survive the converter being killed at any moment:
// the export is then byte for byte either the original or the fully
// normalised file, index.cgi and count.cgi are each the old file or the
// complete new one, and a later run over the export converts as usual. What
// the killed run left is recovered by the next run, which leaves the tree of
// one uninterrupted run byte for byte; --check before it changes nothing and
// says what it would recover.
// Each test says which phases of a run its kills land in, and fails when a
// phase it claims gets no kill. What a test expects after a kill is decided
// by the state the kill left (the export and the board files, and the
// killed run's journal as the next run reads it), never by when the kill
// came.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/board_files.h"
#include "board/kept_file.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "run/exit_status.h"
#include "support/faulty_file_system.h"
#include "support/killed_run.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// Where in a run a kill landed, told by what it left in the board directory.
// In the order a run goes through them.
enum class Phase {
  kReading,         // the export as it was, nothing beside it: reading, checking, the preflight
  kRewrite,         // the export as it was, a temporary file beside it
  kWritingPass,     // the export rewritten, the old index.cgi and count.cgi
  kBetweenRenames,  // the new count.cgi, the old index.cgi
  kAfterTheEnd,     // the new index.cgi and count.cgi
};

constexpr std::array<const char*, 5> kPhaseNames = {"the reading", "the rewrite", "the writing pass",
                                                    "between the renames", "after the end"};

const char* phase_name(Phase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }

// What a run leaves when it is killed, and what a whole run leaves.
struct Expected {
  std::string original;
  std::string normalised;
  std::string old_index;
  std::string old_count;
  std::string new_index;
  std::string new_count;
};

// The phase that the state of `dir` shows, or nothing (and a test failure)
// when it is not one a kill may leave: a torn export or board file, or
// index.cgi renamed before count.cgi.
std::optional<Phase> phase_left(const fs::path& dir, const Expected& expected, bool something_beside) {
  const std::string after = read_file(dir / "export.asc").value_or("<missing>");
  const std::string index = read_file(dir / "index.cgi").value_or("<missing>");
  const std::string count = read_file(dir / "count.cgi").value_or("<missing>");
  EXPECT_TRUE(after == expected.original || after == expected.normalised)
      << "an export of " << after.size() << " bytes";
  EXPECT_TRUE(index == expected.old_index || index == expected.new_index)
      << "an index.cgi of " << index.size() << " bytes";
  EXPECT_TRUE(count == expected.old_count || count == expected.new_count)
      << "a count.cgi of " << count.size() << " bytes";
  if (after == expected.original) {
    if (index != expected.old_index || count != expected.old_count) {
      ADD_FAILURE() << "the board was changed before the export was rewritten";
      return std::nullopt;
    }
    return something_beside ? Phase::kRewrite : Phase::kReading;
  }
  if (after != expected.normalised) return std::nullopt;
  if (index == expected.old_index && count == expected.old_count) return Phase::kWritingPass;
  if (index == expected.old_index && count == expected.new_count) return Phase::kBetweenRenames;
  if (index == expected.new_index && count == expected.new_count) return Phase::kAfterTheEnd;
  ADD_FAILURE() << "index.cgi was renamed into place before count.cgi";
  return std::nullopt;
}

// About 20 MB of export: every body wrapped over several physical lines, the
// way the exporter cuts long fields, with Korean text in code page 949.
std::string large_export() {
  std::mt19937 random(7);
  const std::string syllables = "\xb0\xa1\xb3\xaa\xb4\xd9\xb6\xf3\xb8\xb6\xb9\xd9\xbb\xe7\xbe\xc6";
  std::string text = "conf.LastNum=2000\r\n";
  text.reserve(22'000'000);
  for (int n = 1; n <= 2000; ++n) {
    const std::string number = std::to_string(n);
    text += number + ".Thread=" + std::to_string(n > 1 && random() % 2 ? n - 1 : 0) + "\r\n";
    text += number + ".Date=2003030" + std::to_string(1 + n % 9) + "120000\r\n";
    text += number + ".Subject=%B0%A1+" + number + "\r\n";
    text += number + ".Text=";
    for (int piece = 0; piece < 140; ++piece) {
      for (int i = 0; i < 36; ++i) {
        std::size_t at = 2 * (random() % (syllables.size() / 2));
        text.push_back(syllables[at]);
        text.push_back(syllables[at + 1]);
      }
      text += "!\r\n ";
    }
    text += "end\r\n";
  }
  return text;
}

// Whether `dir` holds only what a whole run leaves: the export, the board,
// the lock file and a hidden directory that is empty or holds an undo
// record (with the old files it keeps). A temporary file, or an old
// count.cgi kept in the hidden directory without a record, is something
// beside.
bool only_known_entries(const fs::path& dir) {
  for (const std::string& name : testing::list_dir(dir)) {
    if (name == ".tolmere") {
      const std::vector<std::string> hidden = testing::list_dir(dir / name);
      if (!hidden.empty() && std::find(hidden.begin(), hidden.end(), "undo") == hidden.end()) return false;
    } else if (name != "export.asc" && name != "data" && name != "index.cgi" && name != "count.cgi" &&
               name != ".tolmere.lock") {
      return false;
    }
  }
  return true;
}

// A board directory as a run finds it: the export and an earlier board.
void lay_out(const TempDir& dir, const std::string& exported) {
  testing::write_file(dir / "export.asc", exported);
  testing::lay_out_earlier_board(dir.path());
}

// Whether the next run finds the board the killed run left complete, its
// undo record in place or put there by the recovery: when the recovery
// completes the run, or when the kill came after both renames. The kill's
// moment does not count: what it left does, as the next run reads it.
bool killed_run_complete(testing::LeftForNextRun left, Phase phase) {
  return left == testing::LeftForNextRun::kCompletion || phase == Phase::kAfterTheEnd;
}

// After a kill that left `phase` in `dir`, the runs that recover it, each
// expectation decided by the state the kill left, never by when it came: the
// killed run's journal, read by the product's own reader as the next run's
// recovery reads it (left_for_next_run), says whether the next run completes
// the killed run or puts it back. With `dry_run_first`, --check first changes
// nothing and says the same. Then:
//  - the killed run to be completed, or complete already (after the end):
//    its undo record names the export as the run left it, so the same export
//    is refused as already converted (1), with the board of one
//    uninterrupted run in place; --undo (0) puts the old board back and a
//    run (0) converts again: the tree of one uninterrupted run;
//  - the killed run to be put back, or nothing to recover (a kill before
//    the journal): the run converts (0) and leaves that tree.
// The phase and the journal must agree where the README leaves no choice:
// between the renames the run is completed, before the export's rewrite is
// settled it is not, and after both renames it is never put back.
// Returns what the journal said.
testing::LeftForNextRun recover_after_kill(const fs::path& dir, Phase phase,
                                           const std::vector<std::string>& reference_tree,
                                           bool dry_run_first) {
  const testing::LeftForNextRun left = testing::left_for_next_run(dir);
  SCOPED_TRACE(std::string(phase_name(phase)) + ", " + testing::left_for_next_run_name(left));
  if (left == testing::LeftForNextRun::kUnreadable) {
    ADD_FAILURE() << "a kill left a journal that cannot be read";
    return left;
  }
  if (phase == Phase::kBetweenRenames) {
    EXPECT_EQ(left, testing::LeftForNextRun::kCompletion);
  }
  if (phase == Phase::kReading || phase == Phase::kRewrite) {
    EXPECT_NE(left, testing::LeftForNextRun::kCompletion);
  }
  if (phase == Phase::kAfterTheEnd) {
    EXPECT_NE(left, testing::LeftForNextRun::kRollBack);
  }
  const bool complete = killed_run_complete(left, phase);

  if (dry_run_first) {
    const std::vector<std::string> before = testing::tree_of(dir);
    const testing::BinaryRun check = testing::run_binary(dir, {"--check", "export.asc"});
    EXPECT_EQ(testing::tree_of(dir), before);
    EXPECT_EQ(testing::lines_starting_as(check.out, Text::kWouldComplete),
              left == testing::LeftForNextRun::kCompletion ? 1 : 0)
        << check.out;
    EXPECT_EQ(testing::lines_starting_as(check.out, Text::kWouldRollBack),
              left == testing::LeftForNextRun::kRollBack ? 1 : 0)
        << check.out;
    EXPECT_EQ(check.status, complete ? 1 : 0) << check.out;
  }

  const testing::BinaryRun next = testing::run_binary(dir, {"export.asc"});
  if (complete) {
    EXPECT_EQ(next.status, 1) << next.out;
    EXPECT_EQ(testing::lines_starting_as(next.out, Text::kAlreadyConverted), 1) << next.out;
    EXPECT_EQ(testing::board_tree_of(dir), reference_tree);
    const testing::BinaryRun undo = testing::run_binary(dir, {"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.out;
    const testing::BinaryRun again = testing::run_binary(dir, {"export.asc"});
    EXPECT_EQ(again.status, 0) << again.out;
  } else {
    EXPECT_EQ(next.status, 0) << next.out;
  }
  EXPECT_EQ(testing::board_tree_of(dir), reference_tree);
  return left;
}

// The time limit of the kill tests (tests/CMakeLists.txt), from their start:
// the probes for a phase that no kill hit yet go on until two thirds of it
// have passed, so that a busy machine costs time, not a failure.
std::chrono::steady_clock::time_point probe_deadline(std::chrono::steady_clock::time_point start) {
  return start + std::chrono::seconds(TOLMERE_KILL_TEST_TIMEOUT_SECONDS) * 2 / 3;
}

TEST(CrashSafety, ExportAndBoardAreWholeAfterAKillAtAnyMoment) {
  const auto test_start = std::chrono::steady_clock::now();
  const std::string original = large_export();
  ASSERT_GT(original.size(), 20'000'000u);

  // One undisturbed run gives the normalised file, the new board and the
  // time a run takes.
  TempDir reference;
  lay_out(reference, original);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::wait_binary(testing::start_binary(reference.path(), {"export.asc"})), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const std::string normalised = read_file(reference / "export.asc").value();
  const std::string new_index = read_file(reference / "index.cgi").value();
  const std::string new_count = read_file(reference / "count.cgi").value();
  ASSERT_NE(new_index, testing::kEarlierIndex);

  const Expected expected{original,  normalised, testing::kEarlierIndex, testing::kEarlierCount,
                          new_index, new_count};
  const std::vector<std::string> reference_tree = testing::board_tree_of(reference.path());

  // Kills one run `delay` after its start; returns the phase it landed in.
  // The delay only spreads the kills over the run: what is expected after
  // one is decided by what it left (phase_left, recover_after_kill).
  std::map<testing::LeftForNextRun, int> recovered;
  auto kill_after = [&](std::chrono::steady_clock::duration delay, int kill_number) -> std::optional<Phase> {
    SCOPED_TRACE("kill " + std::to_string(kill_number) + " after " +
                 std::to_string(std::chrono::duration<double>(delay).count()) + " s");
    TempDir dir;
    lay_out(dir, original);
    const int pid = testing::start_binary(dir.path(), {"export.asc"});
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    testing::wait_binary(pid);
    const bool something_beside = !only_known_entries(dir.path());
    const std::optional<Phase> phase = phase_left(dir.path(), expected, something_beside);

    // Whatever the kill left beside the export, and now and then a state
    // without anything beside, is recovered by the next run.
    if (phase && (kill_number % 15 == 0 || something_beside)) {
      // A dry run of 20 MB now and then: the time of the test.
      ++recovered[recover_after_kill(dir.path(), *phase, reference_tree, kill_number % 4 == 0)];
    }
    return phase;
  };

  // Kills spread evenly over the time of a whole run, the last few after its
  // end; then, for a phase that got none (the machine was busier than for the
  // reference run, say), kills halfway between the latest kill before it and
  // the earliest after it, until one lands there or the probes' time is up.
  constexpr int kKills = 56;
  std::map<Phase, int> landed;
  std::vector<std::pair<std::chrono::steady_clock::duration, Phase>> kills;
  int kill_number = 0;
  auto record = [&](std::chrono::steady_clock::duration delay) {
    const std::optional<Phase> phase = kill_after(delay, kill_number++);
    if (!phase) return false;
    ++landed[*phase];
    kills.emplace_back(delay, *phase);
    return true;
  };
  for (int i = 0; i < kKills; ++i) {
    ASSERT_TRUE(record(whole_run * i / (kKills - 6)));
  }
  const std::array<Phase, 4> claimed = {Phase::kReading, Phase::kRewrite, Phase::kWritingPass,
                                        Phase::kAfterTheEnd};
  const auto deadline = probe_deadline(test_start);
  int probes = 0;
  for (Phase phase : claimed) {
    for (int probe = 0; landed[phase] == 0 && std::chrono::steady_clock::now() < deadline;
         ++probe, ++probes) {
      std::chrono::steady_clock::duration before{0};
      std::optional<std::chrono::steady_clock::duration> after;
      for (const auto& [delay, where] : kills) {
        if (where < phase) before = std::max(before, delay);
        if (where > phase) after = after ? std::min(*after, delay) : delay;
      }
      // No kill landed later (the runs take longer than the reference run):
      // twice as far out as the latest kill, so that a run as slow as any is
      // reached.
      if (!after) after = 2 * std::max<std::chrono::steady_clock::duration>(before, whole_run);
      // On a busy machine a kill may land later in the run than one after
      // it by the clock: the probes then spread over the overlap.
      const auto delay = before < *after ? before + (*after - before) / 2
                                         : *after + (before - *after) * (probe * 7 % 11 + 1) / 12;
      ASSERT_TRUE(record(delay));
      std::printf("probe for %s after %.3f s: %s\n", phase_name(phase),
                  std::chrono::duration<double>(delay).count(), phase_name(kills.back().second));
    }
  }
  for (Phase phase : claimed) {
    EXPECT_GT(landed[phase], 0) << "no kill landed in " << phase_name(phase) << " in " << probes << " probes";
  }
  std::printf("%d kills (%d probes):", kill_number, probes);
  for (const auto& [phase, number] : landed) std::printf(" %s %d,", phase_name(phase), number);
  std::printf(" recovered after:");
  for (const auto& [left, number] : recovered)
    std::printf(" %s %d,", testing::left_for_next_run_name(left), number);
  std::printf("\n");

  // The states that a kill by the clock hits only now and then, made on
  // purpose by kills at chosen calls of the seam over a small export, and
  // recovered by the same decision as every kill above: right before the
  // journal record that decides the renames (not decided: put back), and from the
  // moment it is handed to the host, through the renames, to right before
  // the undo record's rename (decided, the undo record not yet in place:
  // completed, and the same export then refused). The first three look
  // alike by the export and the board (the writing pass): only the journal
  // tells them apart.
  const std::string small = read_file(fs::path(TOLMERE_FIXTURES) / "overview.asc").value();
  TempDir small_reference;
  lay_out(small_reference, small);
  testing::FaultyFileSystem small_files(small_reference.path());
  ASSERT_EQ(testing::run_in_process(small_files, {(small_reference / "export.asc").string()}).status,
            ExitStatus::kSucceeded);
  const std::optional<testing::DecidedRenames> decided =
      testing::decided_renames_of(small_files.calls(), small_reference.path());
  ASSERT_TRUE(decided);
  const Expected small_expected{small,
                                read_file(small_reference / "export.asc").value(),
                                testing::kEarlierIndex,
                                testing::kEarlierCount,
                                read_file(small_reference / "index.cgi").value(),
                                read_file(small_reference / "count.cgi").value()};
  const std::vector<std::string> small_tree = testing::board_tree_of(small_reference.path());
  struct Moment {
    const char* before;
    std::size_t call;
    Phase phase;
    testing::LeftForNextRun left;
  };
  using testing::LeftForNextRun;
  const std::array<Moment, 5> moments = {{
      {"the record that decides the renames", decided->decision_written, Phase::kWritingPass,
       LeftForNextRun::kRollBack},
      {"the journal's flush after that record", decided->decision_flushed, Phase::kWritingPass,
       LeftForNextRun::kCompletion},
      {"the count.cgi rename", decided->count_rename, Phase::kWritingPass, LeftForNextRun::kCompletion},
      {"the index.cgi rename", decided->index_rename, Phase::kBetweenRenames, LeftForNextRun::kCompletion},
      {"the undo record's rename", decided->undo_rename, Phase::kAfterTheEnd, LeftForNextRun::kCompletion},
  }};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(std::string("killed right before ") + moment.before + ", call " +
                 std::to_string(moment.call));
    TempDir dir;
    lay_out(dir, small);
    ASSERT_TRUE(testing::run_killed_at(dir.path(), {(dir / "export.asc").string()}, moment.call));
    const std::optional<Phase> phase =
        phase_left(dir.path(), small_expected, !only_known_entries(dir.path()));
    ASSERT_EQ(phase, moment.phase);
    EXPECT_EQ(testing::left_for_next_run(dir.path()), moment.left);
    recover_after_kill(dir.path(), *phase, small_tree, true);
    std::printf("killed right before %s: %s, %s\n", moment.before, phase_name(*phase),
                testing::left_for_next_run_name(moment.left));
  }
}

// Whether the seam call `call` ("op path") works on the lock file, or on the
// hidden directory or an entry in it.
bool on_lock_file(const std::string& call) {
  return call.ends_with(std::string(kLockFileName)) || call.starts_with("lock_board");
}
bool on_hidden_directory(const std::string& call) {
  const std::string hidden = fs::path(std::string(kHiddenDirName)).string();
  const std::string separator(1, fs::path::preferred_separator);
  return call.ends_with(separator + hidden) || call.find(separator + hidden + separator) != std::string::npos;
}

// A kill at each call of the file-system seam in turn, in a child process
// that converts a small export in process: it lands in every phase, between
// the two renames included, which no kill by the clock can hit, and on the
// lock file and the hidden directory where the old count.cgi is kept. The
// export is the original or its rewrite, each board file old or new, the
// phases come in their order, and the next run converts as usual.
TEST(KillAtEachCall, LeavesTheExportAndTheBoardWholeInEveryPhase) {
  const std::string small = read_file(fs::path(TOLMERE_FIXTURES) / "overview.asc").value();
  auto convert = [](const TempDir& dir, testing::FaultyFileSystem& files) {
    return testing::run_in_process(files, {(dir / "export.asc").string()});
  };

  TempDir reference;
  lay_out(reference, small);
  testing::FaultyFileSystem reference_files(reference.path());
  ASSERT_EQ(convert(reference, reference_files).status, ExitStatus::kSucceeded);
  const std::vector<std::string> calls = reference_files.calls();
  const Expected expected{small,
                          read_file(reference / "export.asc").value(),
                          testing::kEarlierIndex,
                          testing::kEarlierCount,
                          read_file(reference / "index.cgi").value(),
                          read_file(reference / "count.cgi").value()};
  ASSERT_NE(expected.normalised, small);
  ASSERT_NE(expected.new_count, testing::kEarlierCount);

  std::map<Phase, int> landed;
  int on_lock = 0;
  int on_hidden = 0;
  Phase last = Phase::kReading;
  for (std::size_t n = 1; n <= calls.size() + 1; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + ": " + (n <= calls.size() ? calls[n - 1] : "none"));
    TempDir dir;
    lay_out(dir, small);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::FaultyFileSystem files(dir.path());
      files.fail_when([&files, n](testing::Op, const fs::path&) {
        if (files.calls().size() == n) raise(SIGKILL);
        return false;
      });
      convert(dir, files);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (n <= calls.size()) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const bool something_beside = !only_known_entries(dir.path());
    const std::optional<Phase> phase = phase_left(dir.path(), expected, something_beside);
    ASSERT_TRUE(phase);
    EXPECT_GE(*phase, last) << "a kill later in the run found an earlier phase";
    last = *phase;
    ++landed[*phase];

    // The next run converts whatever the kill left: every leftover beside
    // the export, every kill on the lock file or the hidden directory, and
    // now and then a state without one.
    const bool on_lock_or_hidden =
        n <= calls.size() && (on_lock_file(calls[n - 1]) || on_hidden_directory(calls[n - 1]));
    if (n <= calls.size()) {
      on_lock += on_lock_file(calls[n - 1]) ? 1 : 0;
      on_hidden += on_hidden_directory(calls[n - 1]) ? 1 : 0;
    }
    if (something_beside || on_lock_or_hidden || n % 8 == 0) {
      testing::FaultyFileSystem files(dir.path());
      const testing::InProcessRun next = convert(dir, files);
      if (next.status == ExitStatus::kNotConverted &&
          testing::lines_starting_as(next.out, Text::kAlreadyConverted) == 1) {
        // Killed once the run had recorded its undo: it was complete, and
        // converting the export again takes an undo first.
        testing::FaultyFileSystem undo_files(dir.path());
        EXPECT_EQ(testing::run_in_process(undo_files, {"--undo"}).status, ExitStatus::kSucceeded);
        testing::FaultyFileSystem again(dir.path());
        EXPECT_EQ(convert(dir, again).status, ExitStatus::kSucceeded);
      } else {
        EXPECT_EQ(next.status, ExitStatus::kSucceeded) << next.out;
      }
      EXPECT_EQ(read_file(dir / "export.asc"), expected.normalised);
    }
  }
  for (Phase phase :
       {Phase::kReading, Phase::kRewrite, Phase::kWritingPass, Phase::kBetweenRenames, Phase::kAfterTheEnd}) {
    EXPECT_GT(landed[phase], 0) << "no kill landed in " << phase_name(phase);
  }
  EXPECT_GT(on_lock, 0) << "no kill landed on the lock file";
  EXPECT_GT(on_hidden, 0) << "no kill landed on the hidden directory";
  std::printf("%zu kills: on the lock file %d, on the hidden directory %d,", calls.size() + 1, on_lock,
              on_hidden);
  for (const auto& [phase, number] : landed) std::printf(" %s %d,", phase_name(phase), number);
  std::printf("\n");
}

// The entries of one tree that the other lacks, by name, for a message.
std::string difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  std::string out;
  for (const auto* side : {&got, &expected}) {
    const auto* other = side == &got ? &expected : &got;
    out += side == &got ? "only left: " : "; only expected: ";
    for (const std::string& entry : *side) {
      if (std::find(other->begin(), other->end(), entry) == other->end()) out += entry.substr(0, 40) + ", ";
    }
  }
  return out;
}

// An export of a few MB: bodies wrapped over several physical lines, of
// the dates the earlier board's `data` already holds files of.
std::string export_of_a_few_mb() {
  const std::string syllables = "\xb0\xa1\xb3\xaa\xb4\xd9\xb6\xf3\xb8\xb6\xb9\xd9\xbb\xe7\xbe\xc6";
  std::string text = "conf.LastNum=240\r\n";
  for (int n = 1; n <= 240; ++n) {
    const std::string number = std::to_string(n);
    text += number + ".Thread=" + std::to_string(n > 1 && n % 4 == 0 ? n - 1 : 0) + "\r\n";
    text += number + ".Date=1999010" + std::to_string(1 + n % 2) + "120000\r\n";
    text += number + ".Subject=%B0%A1+" + number + "\r\n";
    text += number + ".Text=";
    for (int piece = 0; piece < 60; ++piece) {
      for (int i = 0; i < 96; ++i)
        text += syllables.substr(2 * static_cast<std::size_t>((n + piece + i) % 8), 2);
      text += "!\r\n ";
    }
    text += "end\r\n";
  }
  return text;
}

// The phase a kill right before call `n` (counted from 1) of `calls`, the
// calls of a whole run in `dir`, lands in.
Phase phase_of_call(const std::vector<std::string>& calls, std::size_t n, const fs::path& dir) {
  const auto first = [&](const std::string& call) {
    const auto at = std::find(calls.begin(), calls.end(), call);
    EXPECT_NE(at, calls.end()) << call;
    return static_cast<std::size_t>(at - calls.begin()) + 1;
  };
  const std::size_t journal = first("create_exclusive " + (dir / ".tolmere" / "journal").string());
  const std::size_t export_rename = first("rename " + (dir / "export.asc").string());
  const std::size_t count_rename = first("rename " + (dir / "count.cgi").string());
  const std::size_t index_rename = first("rename " + (dir / "index.cgi").string());
  if (n <= journal) return Phase::kReading;
  if (n <= export_rename) return Phase::kRewrite;
  if (n <= count_rename) return Phase::kWritingPass;
  if (n <= index_rename) return Phase::kBetweenRenames;
  return Phase::kAfterTheEnd;
}

// Kills at chosen calls of the seam, a hundred and more spread over a whole
// run and every call from the decision of the renames on, over an earlier
// board whose `data` holds files: each phase shows what it must, --check
// afterwards changes nothing and names what it would recover, and the next
// run leaves the tree of an uninterrupted run byte for byte (index.cgi,
// count.cgi, every file in `data`, no temporary file, no journal). Now and
// then the recovery itself is killed too, and the run after it recovers
// what both left. Under the sanitizers one moment of each phase is run.
TEST(CrashSafety, KillAtChosenCallsIsRecoveredByTheNextRunExactly) {
  const std::string exported = export_of_a_few_mb();
  ASSERT_GT(exported.size(), 2'000'000u);
  const auto lay_out_board = [&](const TempDir& dir) {
    lay_out(dir, exported);
    testing::write_file(dir / "data" / "199901020000.cgi", "|199901020000|old|||||<br>|old|old|||||\n");
  };
  const auto convert = [](const TempDir& dir, testing::FaultyFileSystem& files, bool check) {
    std::vector<std::string> arguments = {(dir / "export.asc").string()};
    if (check) arguments.insert(arguments.begin(), "--check");
    return testing::run_in_process(files, arguments);
  };
  const auto killed_at = [](const TempDir& dir, std::size_t n) {
    return testing::run_killed_at(dir.path(), {(dir / "export.asc").string()}, n);
  };

  TempDir reference;
  lay_out_board(reference);
  const std::vector<std::string> old_tree = testing::tree_of(reference.path());
  testing::FaultyFileSystem reference_files(reference.path());
  ASSERT_EQ(convert(reference, reference_files, false).status, ExitStatus::kSucceeded);
  const std::vector<std::string> calls = reference_files.calls();
  const std::vector<std::string> new_tree = testing::board_tree_of(reference.path());
  const std::string new_index = read_file(reference / "index.cgi").value();
  const std::string new_count = read_file(reference / "count.cgi").value();
  const std::string normalised = read_file(reference / "export.asc").value();
  // A board the killed run completed, or that the next run completes for
  // it, has the killed run's undo record: the same export is refused then,
  // and the tree is the one of one whole run.

  // The moments: spread evenly over the run, every call of the export's
  // rewrite (it takes only a few, in large writes), then every call from the
  // decision of the renames (the stage record before the count.cgi rename)
  // to the end.
  std::vector<std::size_t> moments;
  const auto index_of = [&calls](const std::string& call) {
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  };
  const std::size_t decided = index_of("rename " + (reference / "count.cgi").string());
  const std::size_t rewrite_begins = index_of("create_exclusive " + (reference / ".tolmere" / "journal").string());
  const std::size_t rewrite_ends = index_of("rename " + (reference / "export.asc").string());
  for (std::size_t n = 1; n < decided; n += std::max<std::size_t>(1, decided / 92)) {
    moments.push_back(n);
    if (n <= rewrite_begins && n + decided / 92 > rewrite_begins) {
      for (std::size_t r = rewrite_begins + 2; r <= rewrite_ends + 1; ++r) moments.push_back(r);
    }
  }
  for (std::size_t n = decided > 12 ? decided - 12 : 1; n <= calls.size(); ++n) moments.push_back(n);
#if defined(__SANITIZE_ADDRESS__)
  std::map<Phase, std::size_t> one_each;
  for (std::size_t n : moments) one_each.try_emplace(phase_of_call(calls, n, reference.path()), n);
  moments.clear();
  for (const auto& [phase, n] : one_each) moments.push_back(n);
#endif

  std::map<Phase, int> landed;
  int recoveries_killed = 0;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const std::size_t n = moments[i];
    const Phase phase = phase_of_call(calls, n, reference.path());
    SCOPED_TRACE("killed at call " + std::to_string(n) + " (" + phase_name(phase) + "): " + calls[n - 1]);
    TempDir dir;
    lay_out_board(dir);
    ASSERT_TRUE(killed_at(dir, n));
    ++landed[phase];

    const std::string index = read_file(dir / "index.cgi").value_or("<missing>");
    const std::string count = read_file(dir / "count.cgi").value_or("<missing>");
    const std::string after = read_file(dir / "export.asc").value_or("<missing>");
    switch (phase) {
      case Phase::kReading:
        EXPECT_EQ(testing::board_tree_of(dir.path()), old_tree);
        break;
      case Phase::kRewrite:
        EXPECT_TRUE(after == exported || after == normalised);
        EXPECT_EQ(index, testing::kEarlierIndex);
        EXPECT_EQ(count, testing::kEarlierCount);
        break;
      case Phase::kWritingPass:
        EXPECT_EQ(after, normalised);
        EXPECT_EQ(index, testing::kEarlierIndex);
        EXPECT_EQ(count, testing::kEarlierCount);
        break;
      case Phase::kBetweenRenames:
        EXPECT_EQ(index, testing::kEarlierIndex);
        EXPECT_EQ(count, new_count);
        break;
      case Phase::kAfterTheEnd:
        EXPECT_EQ(index, new_index);
        EXPECT_EQ(count, new_count);
        break;
    }

    // --check changes nothing, and says what it would recover when the
    // killed run left a journal that tells of anything: the journal, read
    // by the product's own reader, says which (left_for_next_run).
    // (A journal that says the run finished leaves nothing to recover.)
    const testing::LeftForNextRun left_for_next = testing::left_for_next_run(dir.path());
    EXPECT_NE(left_for_next, testing::LeftForNextRun::kUnreadable);
    const bool journal_left = left_for_next == testing::LeftForNextRun::kRollBack ||
                              left_for_next == testing::LeftForNextRun::kCompletion;
    const std::vector<std::string> left = testing::tree_of(dir.path());
    testing::FaultyFileSystem check_files(dir.path());
    const testing::InProcessRun check = convert(dir, check_files, true);
    const bool completes = testing::lines_starting_as(check.out, Text::kWouldComplete) == 1;
    // A run that completed, or that the recovery completes, refuses the
    // same export: the dry run foretells it.
    const bool new_board = phase == Phase::kAfterTheEnd || completes;
    EXPECT_EQ(check.status, new_board ? ExitStatus::kNotConverted : ExitStatus::kSucceeded) << check.out;
    EXPECT_EQ(testing::tree_of(dir.path()), left);
    if (journal_left) {
      EXPECT_EQ(testing::lines_starting_as(check.out, Text::kWouldRollBack) + (completes ? 1 : 0), 1)
          << check.out;
    }
    // The dry run completes exactly what the journal says is decided.
    EXPECT_EQ(completes, left_for_next == testing::LeftForNextRun::kCompletion) << check.out;
    // Between the renames the two were decided: the next run completes them.
    if (phase == Phase::kBetweenRenames) {
      EXPECT_TRUE(completes) << check.out;
    }

    // Now and then the next run is killed as well, a few calls into its
    // recovery (the calls before its lock are those of any run), and the
    // run after it recovers what both left.
    if (journal_left && i % 9 == 4) {
      const std::size_t lock =
          static_cast<std::size_t>(
              std::find(calls.begin(), calls.end(), "lock_board hold " + reference.path().string()) -
              calls.begin()) +
          1;
      if (killed_at(dir, lock + 6 + i % 40)) ++recoveries_killed;
    }

    testing::FaultyFileSystem files(dir.path());
    const testing::InProcessRun next = convert(dir, files, false);
    EXPECT_EQ(next.status, new_board ? ExitStatus::kNotConverted : ExitStatus::kSucceeded) << next.out;
    if (new_board) {
      EXPECT_EQ(testing::lines_starting_as(next.out, Text::kAlreadyConverted), 1) << next.out;
    }
    const std::vector<std::string>& expected = new_tree;
    EXPECT_EQ(testing::board_tree_of(dir.path()), expected)
        << difference(testing::board_tree_of(dir.path()), expected);
    // Of the run's own files only the undo record and the old board files
    // it keeps are left.
    int kept = 0;
    for (const std::string& name : testing::list_dir(dir / ".tolmere")) {
      const bool kept_name = is_kept_name(name, "index.cgi") || is_kept_name(name, "count.cgi");
      EXPECT_TRUE(name == "undo" || kept_name) << name;
      kept += kept_name ? 1 : 0;
    }
    EXPECT_LE(kept, 2);
  }
  for (Phase phase :
       {Phase::kReading, Phase::kRewrite, Phase::kWritingPass, Phase::kBetweenRenames, Phase::kAfterTheEnd}) {
    EXPECT_GT(landed[phase], 0) << "no kill landed in " << phase_name(phase);
  }
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_GE(moments.size(), 100u);
  EXPECT_GT(recoveries_killed, 0);
#endif
  std::printf("%zu kills of %zu calls, %d of them followed by a kill of the recovery:", moments.size(),
              calls.size(), recoveries_killed);
  for (const auto& [phase, number] : landed) std::printf(" %s %d,", phase_name(phase), number);
  std::printf("\n");
}

}  // namespace
}  // namespace tolmere
#endif
