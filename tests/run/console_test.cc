// The console's status line, shown on a terminal only, and the run in a
// console window of its own: named board directory, a wait for Enter.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "run/console.h"
#include "run/host_console.h"
#include "run/run.h"
#include "support/rooted_file_system.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using namespace std::chrono_literals;
using testing::kBanner;
using testing::RootedFileSystem;
using testing::screen_lines;
using testing::StringConsole;
using testing::TempDir;

// "자료를 쓰는 중입니다: " and "개" in code page 949: the status line's text.
const std::string kProgressStart =
    "\xc0\xda\xb7\xe1\xb8\xa6 \xbe\xb2\xb4\xc2 \xc1\xdf\xc0\xd4\xb4\xcf\xb4\xd9: ";
const std::string kProgressEnd = "\xb0\xb3";
std::string progress(int done, int total) {
  return kProgressStart + std::to_string(done) + " / " + std::to_string(total) + kProgressEnd;
}
// "Enter 키를 누르면 창이 닫힙니다.", the last words in a window of the run's own.
const std::string kPressEnter =
    "Enter \xc5\xb0\xb8\xa6 \xb4\xa9\xb8\xa3\xb8\xe9 \xc3\xa2\xc0\xcc \xb4\xdd\xc8\xfc\xb4\xcf\xb4\xd9.";

// A terminal with a clock of the test's own: time passes only as the test
// says, or by `step` at every reading of the clock. Keeps every byte and
// counts the waits for Enter.
class FakeTerminal final : public Console {
 public:
  explicit FakeTerminal(bool terminal = true, bool own_window = false)
      : Console(ConsoleEncoding::kCp949), terminal_(terminal), own_window_(own_window) {}

  const std::string& bytes() const { return bytes_; }
  void advance(Clock::duration by) { time_ += by; }
  void step_every_reading(Clock::duration step) { step_ = step; }
  int waits() const { return waits_; }
  // From now on every write fails, as on a closed pipe.
  void fail_writes() { failing_ = true; }

  bool is_own_window() const override { return own_window_; }
  void wait_for_enter() override { ++waits_; }

 protected:
  bool is_terminal() const override { return terminal_; }
  Clock::time_point now() const override {
    time_ += step_;
    return time_;
  }
  bool emit(std::string_view bytes) override {
    if (failing_) return false;
    bytes_.append(bytes);
    return true;
  }

 private:
  bool terminal_;
  bool own_window_;
  bool failing_ = false;
  std::string bytes_;
  mutable Clock::time_point time_ = Clock::time_point(1000s);
  Clock::duration step_{};
  int waits_ = 0;
};

TEST(StatusLine, AppearsOnlyOnceTheConsoleHasBeenInUseForASecond) {
  FakeTerminal terminal;
  terminal.say(Text::kBanner);
  terminal.advance(900ms);
  terminal.show_status(Text::kProgress, {1, 10});
  EXPECT_EQ(terminal.bytes(), kBanner);
  terminal.advance(100ms);
  terminal.show_status(Text::kProgress, {2, 10});
  EXPECT_EQ(terminal.bytes(), kBanner + std::string("\r") + progress(2, 10));
}

TEST(StatusLine, IsRedrawnInPlaceAtMostEveryTenthOfASecond) {
  FakeTerminal terminal;
  terminal.say(Text::kBanner);
  terminal.advance(1s);
  terminal.show_status(Text::kProgress, {1, 10});
  terminal.advance(50ms);
  terminal.show_status(Text::kProgress, {2, 10});  // too soon: not drawn
  terminal.advance(50ms);
  terminal.show_status(Text::kProgress, {3, 10});
  EXPECT_EQ(terminal.bytes(),
            kBanner + std::string("\r") + progress(1, 10) + std::string("\r") + progress(3, 10));
}

TEST(StatusLine, IsErasedBeforeTheNextLineAndByClearStatus) {
  FakeTerminal terminal;
  terminal.say(Text::kBanner);
  terminal.advance(1s);
  terminal.show_status(Text::kProgress, {9, 10});
  terminal.say(Text::kDeleted, 7);
  terminal.advance(1s);
  terminal.show_status(Text::kProgress, {10, 10});
  terminal.clear_status();
  terminal.clear_status();  // nothing shown: nothing written
  const std::string blank(progress(9, 10).size(), ' ');
  // "삭제된 자료번호:7 - 삭제된 자료이기때문에 변환할수 없습니다."
  const std::string deleted =
      "\xbb\xe8\xc1\xa6\xb5\xc8 \xc0\xda\xb7\xe1\xb9\xf8\xc8\xa3:7 - \xbb\xe8\xc1\xa6\xb5\xc8 \xc0\xda\xb7\xe1"
      "\xc0\xcc\xb1\xe2\xb6\xa7\xb9\xae\xbf\xa1 \xba\xaf\xc8\xaf\xc7\xd2\xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4"
      "\xd9.\n";
  EXPECT_EQ(terminal.bytes(), kBanner + std::string("\r") + progress(9, 10) + std::string("\r") + blank +
                                  std::string("\r") + deleted + std::string("\r") + progress(10, 10) +
                                  std::string("\r") + std::string(progress(10, 10).size(), ' ') + "\r");
  EXPECT_EQ(screen_lines(terminal.bytes()),
            (std::vector<std::string>{kBanner.substr(0, kBanner.size() - 2), "",
                                      deleted.substr(0, deleted.size() - 1)}));
}

TEST(StatusLine, AShorterLineLeavesNothingOfTheLongerOneBehind) {
  FakeTerminal terminal;
  terminal.show_status(Text::kProgress, {0, 1000});  // the console's first use: not shown
  terminal.advance(1s);
  terminal.show_status(Text::kProgress, {1000, 1000});
  terminal.advance(1s);
  terminal.show_status(Text::kProgress, {1, 1});
  EXPECT_EQ(screen_lines(terminal.bytes()), (std::vector<std::string>{progress(1, 1)}));
  EXPECT_TRUE(terminal.bytes().ends_with(std::string("\r") + progress(1, 1)));
}

TEST(StatusLine, IsNeverWrittenAnywhereButToATerminal) {
  FakeTerminal file(/*terminal=*/false);
  file.say(Text::kBanner);
  file.advance(5s);
  file.show_status(Text::kProgress, {1, 10});
  file.clear_status();
  file.say(Text::kInvalidParameter);
  EXPECT_EQ(file.bytes(), kBanner + "Invalid parameter\n");
}

// A whole run on a slow terminal: the dry run and the real run show their
// progress, counted in the articles to write (2 of the 30 numbers), and what
// stays on the screen is what a file gets.
TEST(StatusLine, ShowsAWholeRunsProgressAndLeavesTheLinesOfAFile) {
  for (const char* mode : {"--check", ""}) {
    SCOPED_TRACE(mode);
    TempDir file_dir;
    TempDir terminal_dir;
    const std::string board =
        testing::export_bytes({"conf.LastNum=30", "1.Date=20030301", "2.Date=20030302"});
    testing::write_file(file_dir / "board.asc", board);
    testing::write_file(terminal_dir / "board.asc", board);
    const auto arguments_for = [mode](const TempDir& dir) {
      std::vector<std::string> arguments = {(dir / "board.asc").string()};
      if (*mode) arguments.insert(arguments.begin(), mode);
      return arguments;
    };
    const testing::InProcessRun to_file = testing::run_in(file_dir.path(), arguments_for(file_dir));

    RootedFileSystem terminal_files(terminal_dir.path());
    FakeTerminal terminal;
    terminal.step_every_reading(200ms);
    StringConsole err;
    RunState state;
    const ExitStatus status =
        run_conversion(arguments_for(terminal_dir), state, terminal_files, terminal, err);

    EXPECT_EQ(status, to_file.status);
    EXPECT_NE(terminal.bytes().find(std::string("\r") + kProgressStart), std::string::npos);
    EXPECT_NE(terminal.bytes().find("2 / 2" + kProgressEnd), std::string::npos) << terminal.bytes();
    EXPECT_EQ(terminal.bytes().find(" / 30" + kProgressEnd), std::string::npos) << terminal.bytes();
    // The lines that name the board directory name each run's own.
    EXPECT_EQ(screen_lines(terminal.bytes()),
              testing::lines_of(testing::moved_to(to_file.out, file_dir.path(), terminal_dir.path())));
    EXPECT_EQ(terminal.waits(), 0);
  }
}

TEST(OwnWindow, OnlyAConsoleOfThisProcessAloneOnBothInputAndOutput) {
  struct Case {
    ConsoleFacts facts;
    bool own;
  };
  const Case cases[] = {
      {{true, true, 1}, true},    // started from the desktop
      {{true, true, 2}, false},   // from a command prompt, or a batch file's cmd
      {{true, true, 0}, false},   // the count could not be had
      {{false, true, 1}, false},  // input redirected
      {{true, false, 1}, false},  // output redirected
      {{false, false, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.facts.input_is_console << c.facts.output_is_console << c.facts.processes);
    EXPECT_EQ(is_own_window(c.facts), c.own);
  }
}

// Tells, at the first change a run makes (the lock file, data, a temporary
// file, a rename), what the console had said by then.
class WatchedFileSystem final : public RootedFileSystem {
 public:
  WatchedFileSystem(const std::filesystem::path& dir, const FakeTerminal& console)
      : RootedFileSystem(dir), console_(console) {}
  LockResult lock_board(Directory& dir, LockMode mode) override {
    if (mode == LockMode::kHold) note_change();
    return RootedFileSystem::lock_board(dir, mode);
  }
  Opened<Directory> make_directory(Directory& parent, std::string_view name, std::uint32_t mode) override {
    note_change();
    return RootedFileSystem::make_directory(parent, name, mode);
  }
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override {
    note_change();
    return RootedFileSystem::create_exclusive(dir, name);
  }
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override {
    note_change();
    return RootedFileSystem::rename_over(from_dir, from, to_dir, to);
  }
  const std::string& said_before_change() const { return said_before_change_; }

 private:
  void note_change() {
    if (said_before_change_.empty()) said_before_change_ = console_.bytes();
  }

  const FakeTerminal& console_;
  std::string said_before_change_;
};

TEST(OwnWindow, NamesTheBoardDirectoryBeforeAnythingChangesAndWaitsForEnterAtTheEnd) {
  TempDir dir;
  testing::write_file(dir / "board.asc", testing::export_bytes(testing::kOneArticleLines));
  FakeTerminal window(/*terminal=*/true, /*own_window=*/true);
  WatchedFileSystem files(dir.path(), window);
  StringConsole err;
  RunState state;
  const ExitStatus status =
      run_conversion(std::vector<std::string>{(dir / "board.asc").string()}, state, files, window, err);
  EXPECT_EQ(status, ExitStatus::kConverted);
  const std::string where = path_bytes(state.work_dir);
  // "게시판 디렉터리: %s (이 디렉터리가 아니면 지금 창을 닫으십시오)"
  const std::string named = "\xb0\xd4\xbd\xc3\xc6\xc7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae: " + where +
                            " (\xc0\xcc \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae\xb0\xa1 \xbe\xc6\xb4\xcf\xb8\xe9 "
                            "\xc1\xf6\xb1\xdd \xc3\xa2\xc0\xbb \xb4\xdd\xc0\xb8\xbd\xca\xbd\xc3\xbf\xc0)\n";
  EXPECT_EQ(files.said_before_change(), kBanner + named);
  // "작업한 게시판 디렉터리: %s"
  const std::string worked_in =
      "\xc0\xdb\xbe\xf7\xc7\xd1 \xb0\xd4\xbd\xc3\xc6\xc7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae: ";
  EXPECT_EQ(window.bytes(), kBanner + named + testing::summary(2, 1) +
                                testing::closing(testing::board_text(dir.path()), 1, 0) + worked_in + where +
                                "\n" + kPressEnter);
  EXPECT_EQ(window.waits(), 1);
}

TEST(OwnWindow, ARefusedRunAndHelpWaitForEnterToo) {
  TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"missing.asc"},
        std::vector<std::string>{"--help"}}) {
    SCOPED_TRACE(arguments.empty() ? "" : arguments[0]);
    FakeTerminal window(/*terminal=*/true, /*own_window=*/true);
    RootedFileSystem files(dir.path());
    StringConsole err;
    RunState state;
    run_conversion(arguments, state, files, window, err);
    EXPECT_TRUE(window.bytes().ends_with(kPressEnter));
    EXPECT_EQ(window.waits(), 1);
  }
}

TEST(OwnWindow, AFailedWindowRepeatsTheClosingLineAndNotItsOwnLastWords) {
  TempDir dir;
  testing::write_file(dir / "board.asc", testing::export_bytes(testing::kOneArticleLines));
  FakeTerminal window(/*terminal=*/true, /*own_window=*/true);
  window.fail_writes();
  RootedFileSystem files(dir.path());
  StringConsole err;
  RunState state;
  const ExitStatus status =
      run_conversion(std::vector<std::string>{(dir / "board.asc").string()}, state, files, window, err);
  EXPECT_EQ(status, ExitStatus::kFailed);
  // "표준 출력에 쓸 수 없었습니다. 이 실행의 마지막 줄: " and the closing line.
  EXPECT_EQ(err.bytes(),
            "\xc7\xa5\xc1\xd8 \xc3\xe2\xb7\xc2\xbf\xa1 \xbe\xb5 \xbc\xf6 \xbe\xf8\xbe\xfa\xbd\xc0\xb4\xcf"
            "\xb4\xd9. \xc0\xcc \xbd\xc7\xc7\xe0\xc0\xc7 \xb8\xb6\xc1\xf6\xb8\xb7 \xc1\xd9: " +
                testing::closing(testing::board_text(dir.path()), 1, 0));
  EXPECT_EQ(window.waits(), 1);
}

TEST(OwnWindow, ASharedConsoleNeitherNamesTheDirectoryNorWaits) {
  TempDir dir;
  testing::write_file(dir / "board.asc", testing::export_bytes(testing::kOneArticleLines));
  FakeTerminal shared(/*terminal=*/true, /*own_window=*/false);
  RootedFileSystem files(dir.path());
  StringConsole err;
  RunState state;
  run_conversion(std::vector<std::string>{(dir / "board.asc").string()}, state, files, shared, err);
  EXPECT_EQ(shared.bytes(),
            kBanner + testing::summary(2, 1) + testing::closing(testing::board_text(dir.path()), 1, 0));
  EXPECT_EQ(shared.waits(), 0);
}

#ifdef _WIN32
// What a WideConsole hands the console window.
bool keep_wide(std::wstring_view text, void* context) {
  static_cast<std::wstring*>(context)->append(text);
  return true;
}

TEST(WideConsole, WritesTheTextsInUtf16WithCrLfAndKnowsItsWindow) {
  std::wstring shown;
  WideConsole own(&keep_wide, &shown, ConsoleFacts{true, true, 1});
  own.say(Text::kBanner);
  own.say(Text::kLineCount, 49);
  EXPECT_EQ(shown,
            L"Tolmere 1.2 for Pellista 1.175 - programming by Rundle\r\n\r\n"
            L"\xcd1d \xb370\xc774\xd0c0 \xb77c\xc778\xc218 : 49 \xc904\r\n");
  EXPECT_TRUE(own.is_own_window());
  WideConsole shared(&keep_wide, &shown, ConsoleFacts{true, true, 2});
  EXPECT_FALSE(shared.is_own_window());
}

TEST(WideConsole, TakesPathsFromTheAnsiCodePage) {
  if (GetACP() != 949) GTEST_SKIP() << "needs the ANSI code page 949";
  // "게시판.asc" in code page 949, as the run holds a path.
  const std::wstring text = wide_console_text(Text::kCannotOpen, {"\xb0\xd4\xbd\xc3\xc6\xc7.asc"});
  EXPECT_EQ(text,
            L"\xd06c\xb808\xc774\xc9c0 \xb370\xc774\xd0c0 \xd30c\xc77c [\xac8c\xc2dc\xd310.asc]\xc744 "
            L"\xc5f4\xc218 \xc5c6\xc2b5\xb2c8\xb2e4.\r\n");
}
#endif

}  // namespace
}  // namespace tolmere
