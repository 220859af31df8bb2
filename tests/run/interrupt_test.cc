// An interrupt ends a run as a failed run ends: the old board byte for byte,
// nothing of this run left behind, the export the original or its complete
// rewrite, one line that says so, and then the process ends by the signal.
// Once the new board is going into place an interrupt no longer stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <signal.h>

#include <chrono>
#include <thread>
#endif

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::Op;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// "변환을 중단했습니다: 중단 요청을 받아 게시판 파일을 원래대로 두었습니다." and the
// board directory `dir`.
std::string interrupted_line(const TempDir& dir) {
  return testing::fixture_text(Text::kInterrupted, ConsoleEncoding::kCp949, testing::board_text(dir.path()));
}

// "중단 요청이 왔지만, 새 게시판 파일을 이미 제자리에 놓기 시작한 뒤라 변환을 끝까지 마쳤습니다."
const std::string kTooLateLine =
    "\xc1\xdf\xb4\xdc \xbf\xe4\xc3\xbb\xc0\xcc \xbf\xd4\xc1\xf6\xb8\xb8, \xbb\xf5 \xb0\xd4\xbd\xc3\xc6\xc7"
    " \xc6\xc4\xc0\xcf\xc0\xbb \xc0\xcc\xb9\xcc \xc1\xa6\xc0\xda\xb8\xae\xbf\xa1 \xb3\xf5\xb1\xe2 \xbd\xc3"
    "\xc0\xdb\xc7\xd1 \xb5\xda\xb6\xf3 \xba\xaf\xc8\xaf\xc0\xbb \xb3\xa1\xb1\xee\xc1\xf6 \xb8\xb6\xc3\xc6"
    "\xbd\xc0\xb4\xcf\xb4\xd9.\n";

// An export of `articles` articles over three dates, each body wrapped over
// `pieces` physical lines, so that the rewrite changes the file.
std::string wrapped_export(int articles, int pieces) {
  std::string text = "conf.LastNum=" + std::to_string(articles) + "\r\n";
  for (int n = 1; n <= articles; ++n) {
    const std::string number = std::to_string(n);
    text += number + ".Thread=" + std::to_string(n > 1 && n % 3 == 0 ? n - 1 : 0) + "\r\n";
    text += number + ".Date=1999010" + std::to_string(1 + n % 3) + "120000\r\n";
    text += number + ".Subject=\xb0\xa1 " + number + "\r\n";
    text += number + ".Text=";
    for (int piece = 0; piece < pieces; ++piece) text += "\xb0\xa1\xb3\xaa\xb4\xd9 body " + number + "!\r\n ";
    text += "end\r\n";
  }
  return text;
}

// A board directory with an earlier board, whose `data` holds files of the
// dates the export uses, and the export.
void lay_out(const TempDir& dir, const std::string& exported) {
  testing::write_file(dir / "export.asc", exported);
  testing::write_file(dir / "index.cgi", "<!--EOF-->\n199901010000|\n199901020000|\n");
  testing::write_file(dir / "count.cgi", "<!--EOF-->\n41\n7\n");
  fs::create_directory(dir / "data");
  testing::write_file(dir / "data" / "199901010000.cgi", "|199901010000|old|||||<br>|old|old|||||\n");
  testing::write_file(dir / "data" / "199901020000.cgi", "|199901020000|old|||||<br>|old|old|||||\n");
}

using Outcome = testing::BoardAndExport;

Outcome outcome_of(const TempDir& dir) { return testing::board_and_export(dir.path()); }

struct InterruptedRun {
  testing::InProcessRun run;
  std::vector<std::string> calls;
};

// Converts in `dir` with an interrupt noted right before the n-th call of
// the seam (0: none).
InterruptedRun run_interrupted_at(const TempDir& dir, std::uint64_t n, bool check = false) {
  FaultyFileSystem files(dir.path());
  files.before_call = [n](std::uint64_t call, Op) {
    if (call == n) request_interrupt(SIGINT);
  };
  clear_interrupt();
  InterruptedRun done;
  std::vector<std::string> arguments = {(dir / "export.asc").string()};
  if (check) arguments.insert(arguments.begin(), "--check");
  done.run = testing::run_in_process(files, arguments);
  clear_interrupt();
  done.calls = files.calls();
  return done;
}

TEST(Interrupt, BeforeTheRenamesLeavesTheOldBoardAndAfterThemCompletes) {
  const std::string original = wrapped_export(60, 4);
  TempDir reference;
  lay_out(reference, original);
  const Outcome old_board = outcome_of(reference);
  const InterruptedRun whole = run_interrupted_at(reference, 0);
  ASSERT_EQ(whole.run.status, ExitStatus::kSucceeded) << whole.run.out;
  const Outcome new_board = outcome_of(reference);
  ASSERT_NE(new_board.exported, original);

  // The last call an interrupt can stop: the flush of `data` right before
  // the renames.
  const std::vector<std::string>& calls = whole.calls;
  const std::string count_rename = "rename " + (reference / "count.cgi").string();
  const auto rename_at = std::find(calls.begin(), calls.end(), count_rename);
  ASSERT_NE(rename_at, calls.end());
  const std::string data_flush = "sync_directory " + (reference / "data").string();
  const auto flush_at = std::find(std::make_reverse_iterator(rename_at), calls.rend(), data_flush);
  ASSERT_NE(flush_at, calls.rend());
  const std::uint64_t last_stoppable = static_cast<std::uint64_t>(calls.rend() - flush_at);
  const std::uint64_t total = calls.size();

  // Moments spread over the whole run, every call around the last that can
  // stop it, and every call after it.
  std::vector<std::uint64_t> moments;
  for (std::uint64_t n = 1; n < last_stoppable - 3; n += std::max<std::uint64_t>(1, last_stoppable / 60)) {
    moments.push_back(n);
  }
  for (std::uint64_t n = last_stoppable - 3; n <= total; ++n) moments.push_back(n);
  int stopped = 0;
  int completed = 0;
  for (std::uint64_t n : moments) {
    SCOPED_TRACE(::testing::Message() << "interrupt before call " << n << " of " << total << ": "
                                      << calls[static_cast<std::size_t>(n - 1)]);
    TempDir dir;
    lay_out(dir, original);
    const InterruptedRun run = run_interrupted_at(dir, n);
    // The paths in the calls name the reference directory.
    const Outcome after = outcome_of(dir);
    if (n <= last_stoppable) {
      ++stopped;
      EXPECT_EQ(run.run.status, ExitStatus::kInterrupted);
      EXPECT_TRUE(run.run.out.ends_with(interrupted_line(dir))) << run.run.out;
      EXPECT_EQ(after.board, old_board.board);
      EXPECT_TRUE(after.exported == original || after.exported == new_board.exported);
    } else {
      ++completed;
      EXPECT_EQ(run.run.status, ExitStatus::kSucceeded);
      EXPECT_EQ(run.run.out,
                whole.run.out.substr(0, whole.run.out.rfind('\n', whole.run.out.size() - 2) + 1) +
                    kTooLateLine + testing::closing(testing::board_text(dir.path()), 60, 0, 0, 2));
      EXPECT_EQ(after.board, new_board.board);
      EXPECT_EQ(after.exported, new_board.exported);
    }
  }
  std::printf("interrupts that stopped the run: %d, that came too late: %d (of %llu calls)\n", stopped,
              completed, static_cast<unsigned long long>(total));
  EXPECT_GE(stopped, 30);
  EXPECT_GE(completed, 5);
}

TEST(Interrupt, BeforeAnythingIsReadChangesNothingAndSaysSo) {
  TempDir dir;
  lay_out(dir, wrapped_export(3, 2));
  const Outcome before = outcome_of(dir);
  const InterruptedRun run = run_interrupted_at(dir, 1);
  EXPECT_EQ(run.run.status, ExitStatus::kInterrupted);
  EXPECT_EQ(run.run.out, testing::kBanner + interrupted_line(dir));
  const Outcome after = outcome_of(dir);
  EXPECT_EQ(after.board, before.board);
  EXPECT_EQ(after.exported, before.exported);
}

TEST(Interrupt, DryRunInterruptedAnywhereSaysSoAndChangesNothing) {
  TempDir dir;
  lay_out(dir, wrapped_export(20, 3));
  const Outcome before = outcome_of(dir);
  const std::size_t calls = run_interrupted_at(dir, 0, true).calls.size();
  for (std::uint64_t n = 1; n <= calls; n += 7) {
    SCOPED_TRACE(::testing::Message() << "interrupt before call " << n << " of " << calls);
    const InterruptedRun run = run_interrupted_at(dir, n, true);
    EXPECT_EQ(run.run.status, ExitStatus::kInterrupted);
    EXPECT_TRUE(run.run.out.ends_with(interrupted_line(dir))) << run.run.out;
    const Outcome after = outcome_of(dir);
    EXPECT_EQ(after.board, before.board);
    EXPECT_EQ(after.exported, before.exported);
  }
}

#ifndef _WIN32

// A few real signals to the built binary over an export of a few MB: status
// 128 + n and the old tree exactly, or, when the signal came once the board
// was going into place, status 0 and the new board. Each signal's outcome is
// told by the status the run ended with and the tree it left, not by when
// the signal was sent; the clock only spreads the signals over the run.
// Rounds spread over the time of a reference run come first; while fewer
// than three stopped a run (the runs went quicker than the reference run,
// say), more signals follow, each halfway to the start from the earliest
// that came too late, until three have stopped a run or half the test's
// time limit has passed.
TEST(Interrupt, RealSignalsEndTheBinaryByTheSignalWithTheOldBoard) {
  const auto test_start = std::chrono::steady_clock::now();
  const std::string original = wrapped_export(800, 200);
  ASSERT_GT(original.size(), 2'000'000u);
  TempDir reference;
  lay_out(reference, original);
  const Outcome old_board = outcome_of(reference);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::wait_binary_as_shell(testing::start_binary(reference.path(), {"export.asc"})), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const Outcome new_board = outcome_of(reference);

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int stopped = 0;
  std::chrono::steady_clock::duration earliest_too_late = whole_run;
  // Sends signal `round % 3` of the three `delay` after the start of a run.
  auto signal_after = [&](std::chrono::steady_clock::duration delay, int round) {
    const int signal = signals[round % 3];
    SCOPED_TRACE(::testing::Message() << "signal " << signal << ", round " << round << ", after "
                                      << std::chrono::duration<double>(delay).count() << " s");
    TempDir dir;
    lay_out(dir, original);
    const int pid = testing::start_binary(dir.path(), {"export.asc"});
    std::this_thread::sleep_for(delay);
    kill(pid, signal);
    const int status = testing::wait_binary_as_shell(pid);
    const Outcome after = outcome_of(dir);
    if (status == 128 + signal) {
      // Stopped by the signal: the old board, the export as it was or its
      // complete rewrite.
      ++stopped;
      EXPECT_EQ(after.board, old_board.board);
      EXPECT_TRUE(after.exported == original || after.exported == new_board.exported);
    } else {
      // It came too late (or after the end): the run converted.
      earliest_too_late = std::min(earliest_too_late, delay);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(after.board, new_board.board);
    }
  };
  int round = 0;
  for (; round < 9; ++round) signal_after(whole_run * (round + 1) / 12, round);
  const auto deadline = test_start + std::chrono::seconds(TOLMERE_TEST_TIMEOUT_SECONDS) / 2;
  for (; stopped < 3 && std::chrono::steady_clock::now() < deadline; ++round) {
    signal_after(earliest_too_late / 2, round);
  }
  std::printf("signals that stopped the run: %d of %d\n", stopped, round);
  EXPECT_GE(stopped, 3);
}

#endif

}  // namespace
}  // namespace tolmere
