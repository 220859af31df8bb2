// The console's status line, shown on a terminal only, and the run in a
// console window of its own: named board directory, a wait for Enter.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/interrupt.h"

#include "run/console.h"
#include "run/host_console.h"
#include "run/run.h"
#include "support/fixture_texts.h"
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
// A kept text in code page 949, as a console gets it.
std::string kept(Text text, std::initializer_list<testing::FixtureArg> arguments = {}) {
  return testing::fixture_text(text, ConsoleEncoding::kCp949, arguments);
}

// "Enter 키를 누르면 창이 닫힙니다.", the last words in a window of the run's own.
const std::string kPressEnter =
    "Enter \xc5\xb0\xb8\xa6 \xb4\xa9\xb8\xa3\xb8\xe9 \xc3\xa2\xc0\xcc \xb4\xdd\xc8\xfc\xb4\xcf\xb4\xd9.";

// A terminal with a clock of the test's own: time passes only as the test
// says, or by `step` at every reading of the clock. Keeps every byte,
// counts the waits for Enter and answers questions as the test says.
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
  // The lines the user types, in turn; nothing for the end of input. Once
  // they are used up, input has ended.
  void answer(std::vector<std::optional<std::string>> lines) { answers_ = std::move(lines); }
  int lines_read() const { return lines_read_; }
  // Called as the run waits for Enter, and as it reads a line.
  void on_wait(std::function<void()> call) { on_wait_ = std::move(call); }
  void on_read(std::function<void()> call) { on_read_ = std::move(call); }

  bool is_own_window() const override { return own_window_; }
  void wait_for_enter() override {
    ++waits_;
    if (on_wait_) on_wait_();
  }
  std::optional<std::string> read_line() override {
    if (on_read_) on_read_();
    const auto at = static_cast<std::size_t>(lines_read_++);
    return at < answers_.size() ? answers_[at] : std::nullopt;
  }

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
  std::vector<std::optional<std::string>> answers_;
  int lines_read_ = 0;
  std::function<void()> on_wait_;
  std::function<void()> on_read_;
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

// The same export in two board directories, board.asc: 30 numbers to visit,
// enough for a status line on a slow terminal.
void write_long_enough_export(const TempDir& one, const TempDir& other) {
  const std::string board = testing::export_bytes({"conf.LastNum=30", "1.Date=20030301", "2.Date=20030302"});
  testing::write_file(one / "board.asc", board);
  testing::write_file(other / "board.asc", board);
}

// A whole run on a slow terminal: the dry run and the real run show their
// progress, counted in the articles to write (2 of the 30 numbers), and what
// stays on the screen is what a file gets.
TEST(StatusLine, ShowsAWholeRunsProgressAndLeavesTheLinesOfAFile) {
  for (const char* mode : {"--check", ""}) {
    SCOPED_TRACE(mode);
    TempDir file_dir;
    TempDir terminal_dir;
    write_long_enough_export(file_dir, terminal_dir);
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

// Standard output to a file, standard error a terminal: the status line
// shows on standard error, and is erased there before a line that goes
// there at the end (the one that says standard output failed) and at the
// end of the run, so that the terminal keeps only that line. The file gets
// the bytes it gets without a terminal anywhere.
TEST(StatusLine, GoesToStandardErrorWhenOnlyThatIsATerminal) {
  for (const bool output_fails : {false, true}) {
    SCOPED_TRACE(output_fails ? "standard output fails" : "standard output to a file");
    TempDir file_dir;
    TempDir dir;
    write_long_enough_export(file_dir, dir);
    const testing::InProcessRun alone = testing::run_in(file_dir.path(), {(file_dir / "board.asc").string()});

    FakeTerminal file(/*terminal=*/false);
    if (output_fails) file.fail_writes();
    FakeTerminal terminal;
    terminal.step_every_reading(200ms);
    RootedFileSystem files(dir.path());
    RunState state;
    const ExitStatus status =
        run_conversion(std::vector<std::string>{(dir / "board.asc").string()}, state, files, file, terminal);

    EXPECT_EQ(status, output_fails ? ExitStatus::kFailed : alone.status);
    EXPECT_EQ(file.bytes(), output_fails ? "" : testing::moved_to(alone.out, file_dir.path(), dir.path()));
    EXPECT_NE(terminal.bytes().find(std::string("\r") + kProgressStart), std::string::npos)
        << "no status line";
    EXPECT_NE(terminal.bytes().find(" / 2" + kProgressEnd), std::string::npos);
    std::vector<std::string> shown;
    if (output_fails) {
      const std::string last =
          kept(Text::kStdoutFailedLast, {testing::closing(testing::board_text(dir.path()), 2, 28)});
      shown = testing::lines_of(last);
    }
    EXPECT_EQ(screen_lines(terminal.bytes()), shown);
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
  window.answer({"y"});
  WatchedFileSystem files(dir.path(), window);
  StringConsole err;
  RunState state;
  const ExitStatus status =
      run_conversion(std::vector<std::string>{(dir / "board.asc").string()}, state, files, window, err);
  EXPECT_EQ(status, ExitStatus::kSucceeded);
  const std::string where = path_bytes(state.work_dir);
  const std::string asked =
      testing::fixture_text(Text::kConfirmConvert, ConsoleEncoding::kCp949, {where, 1, 0}) +
      testing::fixture_text(Text::kConfirmPrompt, ConsoleEncoding::kCp949);
  // "게시판 디렉터리: %s (이 디렉터리가 아니면 지금 창을 닫으십시오)"
  const std::string named = "\xb0\xd4\xbd\xc3\xc6\xc7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae: " + where +
                            " (\xc0\xcc \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae\xb0\xa1 \xbe\xc6\xb4\xcf\xb8\xe9 "
                            "\xc1\xf6\xb1\xdd \xc3\xa2\xc0\xbb \xb4\xdd\xc0\xb8\xbd\xca\xbd\xc3\xbf\xc0)\n";
  EXPECT_EQ(files.said_before_change(), kBanner + named);
  // "작업한 게시판 디렉터리: %s"
  const std::string worked_in =
      "\xc0\xdb\xbe\xf7\xc7\xd1 \xb0\xd4\xbd\xc3\xc6\xc7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae: ";
  EXPECT_EQ(window.bytes(), kBanner + named + asked + testing::summary(2, 1) +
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
  window.answer({"y"});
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

// A board directory with an earlier board and an export of one article.
void lay_out_board(const TempDir& dir) {
  testing::lay_out_earlier_board(dir.path());
  testing::write_file(dir / "board.asc", testing::export_bytes(testing::kOneArticleLines));
}

// What a window of the run's own shows from the banner to the answer: the
// board directory, then, after the checks, what the run will do there and
// the question.
std::string up_to_the_question(const std::string& where, const std::string& what) {
  return kBanner + kept(Text::kBoardDirectory, {where}) + what + kept(Text::kConfirmPrompt);
}

std::string last_words(const std::string& where) {
  return kept(Text::kWorkedIn, {where}) + kept(Text::kPressEnter);
}

// Before the first change of a conversion or an undo, a window of the run's
// own says what the run will do in which directory, with the figures of the
// closing line, and asks: "y" or "Y" goes on; any other answer, or the end
// of input, changes nothing and ends with status 1.
TEST(OwnWindow, AsksBeforeTheFirstChangeAndGoesOnOnlyForY) {
  struct Case {
    std::optional<std::string> answer;
    bool goes_on;
  };
  const Case cases[] = {
      {"y", true}, {"Y", true}, {"n", false}, {"yes", false}, {"", false}, {std::nullopt, false},
  };
  for (const bool undo : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (undo ? "--undo, " : "conversion, ") << "answer "
                                        << c.answer.value_or("<end of input>"));
      TempDir dir;
      lay_out_board(dir);
      if (undo) {
        ASSERT_EQ(testing::run_in(dir.path(), {(dir / "board.asc").string()}).status, ExitStatus::kSucceeded);
      }
      const std::vector<std::string> before =
          undo ? testing::settled_tree_of(dir.path()) : testing::board_tree_of(dir.path());
      FakeTerminal window(/*terminal=*/true, /*own_window=*/true);
      window.answer({c.answer});
      RootedFileSystem files(dir.path());
      StringConsole err;
      RunState state;
      const std::vector<std::string> arguments = {undo ? "--undo" : (dir / "board.asc").string()};
      const ExitStatus status = run_conversion(arguments, state, files, window, err);
      const std::string where = path_bytes(state.work_dir);
      const std::string what =
          undo ? kept(Text::kConfirmUndo, {where, 1}) : kept(Text::kConfirmConvert, {where, 1, 0});
      std::string outcome;
      if (!c.goes_on) {
        outcome = kept(undo ? Text::kDeclinedUndo : Text::kDeclinedConvert, {where});
      } else if (undo) {
        outcome = kept(Text::kUndone, {1, where});
      } else {
        outcome = testing::summary(2, 1) + testing::closing(where, 1, 0, 0, 1);
      }
      EXPECT_EQ(window.bytes(), up_to_the_question(where, what) + outcome + last_words(where));
      EXPECT_EQ(window.lines_read(), 1);
      EXPECT_EQ(window.waits(), 1);
      if (c.goes_on) {
        EXPECT_EQ(status, ExitStatus::kSucceeded);
        EXPECT_EQ(testing::read_file(dir / "index.cgi"),
                  undo ? testing::kEarlierIndex : "<!--EOF-->\n200303010000|\n");
      } else {
        EXPECT_EQ(status, ExitStatus::kNotConverted);
        EXPECT_EQ(undo ? testing::settled_tree_of(dir.path()) : testing::board_tree_of(dir.path()), before);
      }
    }
  }
}

// Ctrl-C or a closed window at the question is an interrupt like any other
// before the first change: nothing changed, the interrupt's closing line.
TEST(OwnWindow, AnInterruptAtTheQuestionChangesNothing) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "--undo" : "conversion");
    TempDir dir;
    lay_out_board(dir);
    if (undo) {
      ASSERT_EQ(testing::run_in(dir.path(), {(dir / "board.asc").string()}).status, ExitStatus::kSucceeded);
    }
    std::vector<std::string> before = testing::settled_tree_of(dir.path());
    FakeTerminal window(/*terminal=*/true, /*own_window=*/true);
    // The console's read ends as Ctrl-C ends it: no line, the interrupt noted.
    window.on_read([] { request_interrupt(2); });
    RootedFileSystem files(dir.path());
    StringConsole err;
    RunState state;
    const ExitStatus status = run_conversion(
        std::vector<std::string>{undo ? "--undo" : (dir / "board.asc").string()}, state, files, window, err);
    clear_interrupt();
    EXPECT_EQ(status, ExitStatus::kInterrupted);
    EXPECT_NE(window.bytes().find(kept(Text::kInterrupted, {path_bytes(state.work_dir)})), std::string::npos)
        << window.bytes();
    std::vector<std::string> after = testing::settled_tree_of(dir.path());
    std::erase(after, ".tolmere.lock: ");
    std::erase(before, ".tolmere.lock: ");
    EXPECT_EQ(after, before);
  }
}

// The board's lock is let go before the window waits for Enter: from
// another prompt, an undo or a conversion can go ahead while it stands open.
TEST(OwnWindow, TheLockIsFreeWhileTheWindowWaitsForEnter) {
  for (const std::string name : {"board.asc", "--undo", "missing.asc"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    lay_out_board(dir);
    const std::string argument = name == "--undo" ? name : (dir / name).string();
    if (name == "--undo") {
      ASSERT_EQ(testing::run_in(dir.path(), {(dir / "board.asc").string()}).status, ExitStatus::kSucceeded);
    }
    FakeTerminal window(/*terminal=*/true, /*own_window=*/true);
    window.answer({"y"});
    std::optional<LockOutcome> seen;
    window.on_wait([&] {
      Opened<Directory> board = host_file_system().open_directory(dir.path());
      if (board) seen = host_file_system().lock_board(*board.handle, LockMode::kProbe).outcome;
    });
    RootedFileSystem files(dir.path());
    StringConsole err;
    RunState state;
    run_conversion(std::vector<std::string>{argument}, state, files, window, err);
    EXPECT_EQ(window.waits(), 1);
    EXPECT_EQ(seen, LockOutcome::kLocked) << "the lock was still held";
  }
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
