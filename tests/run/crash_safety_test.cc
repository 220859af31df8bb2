// The export and the board survive the converter being killed at any moment:
// the export is then byte for byte either the original or the fully
// normalised file, index.cgi and count.cgi are each the old file or the
// complete new one, and a later run over the export converts as usual.
// Each test says which phases of a run its kills land in, and fails when a
// phase it claims gets no kill.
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
#include "platform/file_system.h"
#include "run/exit_status.h"
#include "support/faulty_file_system.h"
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
  // A kill while a later run takes up what a killed one left (its recovery)
  // goes here, before kAfterTheEnd, once runs recover.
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

TEST(CrashSafety, ExportAndBoardAreWholeAfterAKillAtAnyMoment) {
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

  // Kills one run `delay` after its start; returns the phase it landed in.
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

    // Whatever the kill left beside the export, the next run converts it;
    // a run that was complete (its undo recorded) is undone first.
    if (kill_number % 15 == 0 || something_beside) {
      if (fs::exists(dir / ".tolmere" / "undo")) {
        EXPECT_EQ(testing::wait_binary(testing::start_binary(dir.path(), {"--undo"})), 0);
      }
      EXPECT_EQ(testing::wait_binary(testing::start_binary(dir.path(), {"export.asc"})), 0);
      EXPECT_EQ(read_file(dir / "export.asc"), normalised);
    }
    return phase;
  };

  // Kills spread evenly over the time of a whole run, the last few after its
  // end; then, for a phase that got none (the machine was busier than for the
  // reference run, say), kills halfway between the latest kill before it and
  // the earliest after it, until one lands there.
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
  for (Phase phase : claimed) {
    for (int probe = 0; probe < 24 && landed[phase] == 0; ++probe) {
      std::chrono::steady_clock::duration before{0};
      std::chrono::steady_clock::duration after = whole_run * 2;
      for (const auto& [delay, where] : kills) {
        if (where < phase) before = std::max(before, delay);
        if (where > phase) after = std::min(after, delay);
      }
      // On a busy machine a kill may land later in the run than one after
      // it by the clock: the probes then spread over the overlap.
      const auto delay =
          before < after ? before + (after - before) / 2 : after + (before - after) * (probe % 5 + 1) / 6;
      ASSERT_TRUE(record(delay));
      std::printf("probe for %s after %.3f s: %s\n", phase_name(phase),
                  std::chrono::duration<double>(delay).count(), phase_name(kills.back().second));
    }
  }
  for (Phase phase : claimed) {
    EXPECT_GT(landed[phase], 0) << "no kill landed in " << phase_name(phase);
  }
  std::printf("%d kills:", kill_number);
  for (const auto& [phase, number] : landed) std::printf(" %s %d,", phase_name(phase), number);
  std::printf("\n");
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
  ASSERT_EQ(convert(reference, reference_files).status, ExitStatus::kConverted);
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
        EXPECT_EQ(testing::run_in_process(undo_files, {"--undo"}).status, ExitStatus::kConverted);
        testing::FaultyFileSystem again(dir.path());
        EXPECT_EQ(convert(dir, again).status, ExitStatus::kConverted);
      } else {
        EXPECT_EQ(next.status, ExitStatus::kConverted) << next.out;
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

}  // namespace
}  // namespace tolmere
#endif
