// The built converter on a terminal that is slow to take its output: the
// status line shows how far the writing has gone and leaves nothing behind;
// a pipe just as slow gets exactly the bytes of a quick run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Long enough that a run whose output is not taken waits well past the status
// line's delay of a second. The reader waits that long from the moment the
// run's first output (the banner) shows, which is when the status line's
// delay starts (console.cc); the run says some 570 kB, far more than the
// terminal or the pipe holds, so it cannot end its writing before its
// reader starts: its writing lasts longer than the delay, however slowly the
// run started on a busy machine, and it must show its status line.
constexpr auto kReadAfter = 2500ms;

// An export of one article and 9,998 numbers that cannot be converted: the
// writer says one line for each, some 570 kB, more than a terminal or a pipe
// holds, so that the run waits for its reader half-way through the writing.
std::string export_with_many_lines_to_say() {
  return testing::export_bytes({"conf.LastNum=9999", "1.Date=20030301"});
}

// "자료를 쓰는 중입니다: " in code page 949, as a terminal with the C locale gets it.
const std::string kProgressStart =
    "\xc0\xda\xb7\xe1\xb8\xa6 \xbe\xb2\xb4\xc2 \xc1\xdf\xc0\xd4\xb4\xcf\xb4\xd9: ";

// A quick run of the export, with or without `mode`, in a board directory of
// its own, and a second board directory like it for the slow run.
struct QuickRun {
  explicit QuickRun(std::string_view mode) : arguments(arguments_with(mode)) {
    testing::write_file(quick_dir / "board.asc", export_with_many_lines_to_say());
    testing::write_file(slow_dir / "board.asc", export_with_many_lines_to_say());
    quick = testing::run_binary(quick_dir.path(), arguments);
  }

  // What the quick run said, with the board directory `dir` named where it named its own.
  std::string quick_out_in(const TempDir& dir) const {
    return testing::moved_to(quick.out, quick_dir.path(), dir.path());
  }

  static std::vector<std::string> arguments_with(std::string_view mode) {
    if (mode.empty()) return {"board.asc"};
    return {std::string(mode), "board.asc"};
  }

  std::vector<std::string> arguments;
  TempDir quick_dir;
  TempDir slow_dir;
  testing::BinaryRun quick;
};

TEST(Terminal, SlowRunShowsItsProgressAndLeavesTheLinesOfAQuickRun) {
  for (std::string_view mode : {"--check", ""}) {
    SCOPED_TRACE(mode);
    const QuickRun run(mode);
    const testing::BinaryRun slow =
        testing::run_binary_in_terminal(run.slow_dir.path(), run.arguments, "C", kReadAfter);

    EXPECT_EQ(slow.status, run.quick.status);
    EXPECT_EQ(run.quick.out.find('\r'), std::string::npos);
    EXPECT_NE(slow.out.find(std::string("\r") + kProgressStart), std::string::npos) << "no status line shown";
    // Counted in articles to write: the one article, not the 9,999 numbers.
    EXPECT_NE(slow.out.find(" / 1\xb0\xb3"), std::string::npos);
    EXPECT_EQ(slow.out.find(" / 9999\xb0\xb3"), std::string::npos);
    EXPECT_EQ(testing::screen_lines(slow.out), testing::lines_of(run.quick_out_in(run.slow_dir)));
    // The undo records hold the identities of the files, which differ.
    EXPECT_EQ(testing::board_tree_of(run.slow_dir.path()), testing::board_tree_of(run.quick_dir.path()));
  }
}

TEST(Terminal, SlowPipeGetsTheBytesOfAQuickRunUnchanged) {
  for (std::string_view mode : {"--check", ""}) {
    SCOPED_TRACE(mode);
    const QuickRun run(mode);
    const testing::BinaryRun slow =
        testing::run_binary_into_slow_pipe(run.slow_dir.path(), run.arguments, kReadAfter);

    EXPECT_EQ(slow.status, run.quick.status);
    EXPECT_GT(slow.out.size(), 500'000u);
    EXPECT_TRUE(slow.out == run.quick_out_in(run.slow_dir))
        << "the slow pipe's bytes differ from those of a quick run";
  }
}

}  // namespace
}  // namespace tolmere
#endif
