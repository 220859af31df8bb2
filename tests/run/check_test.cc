// The dry run: --check changes nothing anywhere, prints exactly the lines a
// real run would print, and its report counts what the real run then does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "run/check_report.h"
#include "run/run.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace tolmere {
namespace {

using testing::fixture_text;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

std::string say(Text text, std::initializer_list<testing::FixtureArg> arguments = {}) {
  return fixture_text(text, kCp949, arguments);
}

std::string lossy_export() {
  return "conf.LastNum=10003\r\n"
         "conf.Title=Lossy\r\n"
         "1.Date=20030301120000\r\n"
         "1.Subject=" +
         std::string(300, 's') +
         "\r\n"
         "1.Name=" +
         std::string(60, 'n') +
         "\r\n"
         "2.Thread=1\r\n"
         "2.Date=20030301\r\n"
         "2.Domain=" +
         std::string(35, 'd') +
         "\r\n"
         "3.Subject=no date\r\n"
         "5.Thread=4\r\n"
         "5.Date=20030302\r\n"
         "6.Colour=red\r\n"
         "10000.Name=x\r\n"
         "abc.Name=y\r\n"
         "9999.Date=2003-03-03\r\n"
         "9999.Subject=" +
         std::string(300, 't') + "\r\n0.Name=z\r\n";
}

std::string fixture(const char* name) { return read_file(fs::path(TOLMERE_FIXTURES) / name).value(); }

struct CheckCase {
  std::string name;
  std::string exported;
  ExitStatus status;
  std::string report;          // the report after the real run's lines
  std::int32_t written;        // as the report has them
  std::int32_t deleted_lines;  // absent and undated
  bool lock_held = false;      // another run holds the board directory meanwhile
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

using testing::kBoardMark;

std::string header() { return say(Text::kCheckHeader, {kBoardMark}); }

std::string go_ahead(std::int32_t written, std::int32_t not_converted, std::int32_t undated) {
  return say(Text::kCheckGoAhead, {written, not_converted, undated, kBoardMark});
}

// The earlier board's index.cgi lists one article, which the new one no longer lists.
std::string board_directory_lines() {
  return say(Text::kCheckIndexUnlisted, {1, 1}) + say(Text::kCheckDataFiles, {1});
}

// After a refusal the report tells what it found, in words that say nothing
// of a change.
std::string refused_report(const std::string& ignored_lines) {
  return say(Text::kCheckFoundHeader, {kBoardMark}) + ignored_lines + say(Text::kCheckIndexFound, {1}) +
         say(Text::kCheckDataFilesFound, {1}) + say(Text::kCheckRefused, {1, kBoardMark});
}

std::vector<CheckCase> cases() {
  const std::string threads = fixture("threads.asc");
  // The example board's one ignored line, its conf.Title.
  const std::string example_lines = say(Text::kCheckOtherConf, {1, "2"});
  return {
      {"NormalBoard", threads, ExitStatus::kSucceeded,
       header() + say(Text::kCheckWritten, {5, 2, 3}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {1, 1, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + go_ahead(5, 1, 0),
       5, 1},
      // Cut fields and odd dates are listed lowest number first, although
      // article 9999 comes first in display order.
      {"EveryLoss", lossy_export(), ExitStatus::kSucceeded,
       header() + say(Text::kCheckWritten, {4, 2, 2}) + say(Text::kCheckOrphans, {1}) +
           say(Text::kCheckNotConverted, {9999, 9993, 2, 4}) + say(Text::kCheckUndated, {2, "3, 6"}) +
           say(Text::kCheckFieldCut, {"Subject", 2, "1, 9999"}) +
           say(Text::kCheckFieldCut, {"Name", 1, "1"}) + say(Text::kCheckFieldCut, {"Domain", 1, "2"}) +
           say(Text::kCheckIrregularDates, {3, "2, 5, 9999"}) + say(Text::kCheckUnknownKey, {1, "12"}) +
           say(Text::kCheckOtherConf, {1, "2"}) + say(Text::kCheckNoNumber, {1, "14"}) +
           say(Text::kCheckOutOfRange, {1, "13"}) + say(Text::kCheckArticleZero, {1, "17"}) +
           board_directory_lines() + go_ahead(4, 9999, 2),
       4, 9995},
      {"LinesThatReachNoFile",
       "conf.LastNum=2\r\n1.Date=20030301120000\r\n3.Name=x\r\n0.Subject=y\r\n3.Date=20030301120000\r\n"
       "2.Date=20030301120001\r\n",
       ExitStatus::kSucceeded,
       header() + say(Text::kCheckWritten, {2, 2, 0}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckArticleZero, {1, "4"}) + say(Text::kCheckAboveLast, {2, "3, 5"}) +
           board_directory_lines() + go_ahead(2, 0, 0),
       2, 0},
      // The fields the lossy export leaves whole, each cut, each named by its key word.
      {"TheOtherFieldsCut",
       "conf.LastNum=1\r\n1.Date=20030301120000\r\n1.Email=" + std::string(81, 'e') +
           "\r\n1.Filename=" + std::string(260, 'f') + "\r\n1.IP=" + std::string(31, 'i') + "\r\n",
       ExitStatus::kSucceeded,
       header() + say(Text::kCheckWritten, {1, 1, 0}) + say(Text::kCheckOrphans, {0}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckFieldCut, {"Email", 1, "1"}) +
           say(Text::kCheckFieldCut, {"Filename", 1, "1"}) + say(Text::kCheckFieldCut, {"IP", 1, "1"}) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + go_ahead(1, 0, 0),
       1, 0},
      // A reply numbered below its parent is placed as a thread of its own.
      {"ReplyBeforeItsParent",
       "conf.LastNum=2\r\n1.Thread=2\r\n1.Date=20030301120000\r\n2.Date=20030301120001\r\n",
       ExitStatus::kSucceeded,
       header() + say(Text::kCheckWritten, {2, 1, 1}) + say(Text::kCheckOrphans, {1}) +
           say(Text::kCheckNotConverted, {0, 0, 0, 0}) + say(Text::kCheckNoFieldCut) +
           say(Text::kCheckNoLineIgnored) + board_directory_lines() + go_ahead(2, 0, 0),
       2, 0},
      {"Utf8Values", fixture("utf8-values.asc"), ExitStatus::kNotConverted,
       refused_report(say(Text::kCheckOtherConf, {1, "2"})), 0, 0},
      {"Utf8SavedByAnEditor", fixture("board-utf8.asc"), ExitStatus::kNotConverted,
       refused_report(example_lines), 0, 0},
      // The mark hides the first line: nothing is said of the lines.
      {"Utf8WithAByteOrderMark", fixture("board-utf8-bom.asc"), ExitStatus::kNotConverted, refused_report(""),
       0, 0},
      {"MarkBeforeACodePage949Export", "\xEF\xBB\xBF" + fixture("threads.asc"), ExitStatus::kNotConverted,
       refused_report(""), 0, 0},
      // The lock is asked before the export is read: the report has no lines to tell of.
      {"LockHeld", fixture("threads.asc"), ExitStatus::kNotConverted, refused_report(""), 0, 0, true},
  };
}

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, ChangesNothingAndForetellsTheRealRun) {
  // Two identical board directories, each with an earlier board in it.
  TempDir checked;
  TempDir converted;
  for (const TempDir* dir : {&checked, &converted}) {
    write_file(*dir / "e.asc", GetParam().exported);
    testing::lay_out_earlier_board(dir->path());
  }
  // Taken first: on Windows the lock is a file in the board directory.
  std::vector<LockResult> held;
  if (GetParam().lock_held) {
    for (const TempDir* dir : {&checked, &converted}) {
      Opened<Directory> board = host_file_system().open_directory(dir->path());
      ASSERT_TRUE(board);
      held.push_back(host_file_system().lock_board(*board.handle, LockMode::kHold));
      ASSERT_EQ(held.back().outcome, LockOutcome::kLocked);
    }
  }
  const std::vector<std::string> before = testing::tree_of(checked.path());

  const testing::InProcessRun check =
      testing::run_in(checked.path(), {"--check", (checked / "e.asc").string()});
  EXPECT_EQ(testing::tree_of(checked.path()), before);

  const testing::InProcessRun real = testing::run_in(converted.path(), {(converted / "e.asc").string()});
  EXPECT_EQ(check.status, real.status);
  EXPECT_EQ(check.status, GetParam().status);
  // The real run's lines but its closing line, then the report; paths name
  // the checked directory.
  std::string foretold = real.out;
  const std::string real_dir = converted.path().string();
  for (std::size_t at = foretold.find(real_dir); at != std::string::npos;
       at = foretold.find(real_dir, at + 1)) {
    foretold.replace(at, real_dir.size(), checked.path().string());
  }
  if (real.status == ExitStatus::kSucceeded) {
    foretold.erase(foretold.rfind('\n', foretold.size() - 2) + 1);
  }
  EXPECT_EQ(check.out, foretold + testing::with_board(GetParam().report, checked.path()));

  // The report's counts are what the real run did: articles written are the
  // files it added, numbers not converted below 10,000 the lines it printed.
  EXPECT_EQ(testing::lines_starting_as(real.out, Text::kDeleted), GetParam().deleted_lines);
  EXPECT_EQ(static_cast<std::int32_t>(testing::list_dir(converted / "data").size()) - 1, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Exports, Check, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

// The status in the verdict is the number the shell shows: 255 for -1 on
// POSIX hosts, -1 itself on Windows.
TEST(CheckReport, VerdictGivesTheStatusAsTheShellSeesIt) {
  TempDir dir;
  testing::StringConsole out;
  CheckFindings findings;
  findings.status = ExitStatus::kFailed;
  testing::RootedFileSystem files(dir.path());
  Opened<Directory> board = files.open_directory(dir.path());
  ASSERT_TRUE(board);
  print_check_report(out, {files, files}, *board.handle, nullptr, findings);
  const std::string status = "255";  // on every host, so that a batch file sees it too
  EXPECT_TRUE(out.bytes().ends_with(say(Text::kCheckRefused, {status, path_bytes(board.handle->path())})))
      << out.bytes();
  EXPECT_EQ(shell_number(ExitStatus::kFailed), std::stoi(status));
  EXPECT_EQ(shell_number(ExitStatus::kNotConverted), 1);
}

// A board file that is no regular file refuses the run; the report then says
// nothing about what the run would do with it.
TEST(CheckReport, SaysNothingOfAnIndexThatRefusedTheRun) {
  TempDir dir;
  write_file(dir / "e.asc", "conf.LastNum=1\r\n1.Date=20030301\r\n");
  fs::create_directory(dir / "index.cgi");
  fs::create_directory(dir / "data");
  fs::create_directory(dir / "data" / "200303010000.cgi");  // named like an article file
  write_file(dir / "data" / "200303010001.cgi", "article\n");
  const testing::InProcessRun check = testing::run_in(dir.path(), {"--check", (dir / "e.asc").string()});
  EXPECT_EQ(check.status, ExitStatus::kNotConverted);
  const std::string board = path_bytes(dir.path());
  EXPECT_EQ(check.out, testing::kBanner + say(Text::kBoardFileNotRegular, {(dir / "index.cgi").string()}) +
                           say(Text::kCheckFoundHeader, {board}) + say(Text::kCheckNoLineIgnored) +
                           say(Text::kCheckDataFilesFound, {1}) + say(Text::kCheckRefused, {1, board}));
}

#ifndef _WIN32
// A board directory, `data` or file system that the host can tell would take
// no board is refused by both runs alike, before the export is rewritten;
// whatever the state, --check prints the real run's lines up to its closing
// line, ends with its status and leaves its tree byte for byte. Each state is
// run by root and by an ordinary user, on two identical copies.
struct BoardState {
  std::string name;
  // Before the board is laid out in `dir`: a mount, say. An empty text, or
  // why the state cannot be made here.
  std::function<std::string(const fs::path& dir)> prepare;
  // Puts the laid-out board in `dir` into the state; likewise.
  std::function<std::string(const fs::path& dir)> make;
  // Takes the state back, so that the directory can be removed.
  std::function<void(const fs::path& dir)> undo;
  // The line that follows the banner in both runs, for the user the runs run
  // as; empty where the row does not pin it.
  std::function<std::string(const fs::path& dir, bool unprivileged)> line;
  // The status of both runs, by user.
  ExitStatus status_as_root;
  ExitStatus status_as_user;
};

void PrintTo(const BoardState& state, std::ostream* os) { *os << state.name; }

std::string make_mode(const fs::path& path, fs::perms mode) {
  fs::permissions(path, mode);
  return std::string();
}

// FS_IOC_SETFLAGS with `on` added to or taken from the entry's flags.
std::string set_immutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path.string();
  int flags = 0;
  std::string failed;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    failed = "this file system keeps no immutable flag";
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) failed = "the immutable flag cannot be set here";
  }
  ::close(fd);
  return failed;
}

std::string mount_small_file_system(const fs::path& dir, const char* size) {
  fs::create_directories(dir);
  const std::string options = std::string("size=") + size + ",mode=0777";
  if (::mount("tolmere-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
  }
  return std::string();
}

// Fills the file system at `dir` with one file until `keep` bytes are left.
void fill_leaving(const fs::path& dir, std::uint64_t keep) {
  struct statvfs room;
  ASSERT_EQ(::statvfs(dir.c_str(), &room), 0);
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
  ASSERT_GT(free_bytes, keep);
  write_file(dir / ".filler", std::string(free_bytes - keep, 'f'));
}

std::uint64_t free_kb(const fs::path& dir) {
  struct statvfs room;
  if (::statvfs(dir.c_str(), &room) != 0) return 0;
  return static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize / 1024;
}

std::string takes_no_new_file(const fs::path& dir, Text reason) {
  return say(Text::kTakesNoNewFile, {dir.string(), say(reason)});
}

std::vector<BoardState> board_states() {
  const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const auto nothing = [](const fs::path&) { return std::string(); };
  const auto writable_again = [](const char* entry) {
    return [entry](const fs::path& dir) { fs::permissions(dir / entry, fs::perms::owner_all); };
  };
  return {
      {"ReadOnlyBoardDirectory", nothing, [=](const fs::path& dir) { return make_mode(dir, read_only); },
       writable_again(""),
       [](const fs::path& dir, bool user) {
         return user ? takes_no_new_file(dir, Text::kReasonNoPermission) : std::string();
       },
       ExitStatus::kSucceeded, ExitStatus::kNotConverted},
      {"ReadOnlyData", nothing, [=](const fs::path& dir) { return make_mode(dir / "data", read_only); },
       writable_again("data"),
       [](const fs::path& dir, bool user) {
         return user ? takes_no_new_file(dir / "data", Text::kReasonNoPermission) : std::string();
       },
       ExitStatus::kSucceeded, ExitStatus::kNotConverted},
      // The export cannot be replaced: both runs say so and convert.
      {"ReadOnlyExportDirectory", nothing,
       [=](const fs::path& dir) {
         fs::create_directory(dir / "exports");
         fs::rename(dir / "e.asc", dir / "exports" / "e.asc");
         return make_mode(dir / "exports", read_only);
       },
       writable_again("exports"),
       [](const fs::path& dir, bool user) {
         return user ? say(Text::kNotRewritten,
                           {(dir / "exports" / "e.asc").string(), say(Text::kReasonNoPermission)})
                     : std::string();
       },
       ExitStatus::kSucceeded, ExitStatus::kSucceeded},
      {"ImmutableBoardDirectory", nothing, [](const fs::path& dir) { return set_immutable(dir, true); },
       [](const fs::path& dir) { set_immutable(dir, false); },
       [](const fs::path& dir, bool) { return takes_no_new_file(dir, Text::kReasonNoPermission); },
       ExitStatus::kNotConverted, ExitStatus::kNotConverted},
      {"ReadOnlyMount", [](const fs::path& dir) { return mount_small_file_system(dir, "1m"); },
       [](const fs::path& dir) {
         if (::mount("tolmere-test", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
           return std::string("the file system cannot be made read-only here");
         }
         return std::string();
       },
       [](const fs::path& dir) { ::umount2(dir.c_str(), MNT_DETACH); },
       [](const fs::path& dir, bool) { return takes_no_new_file(dir, Text::kReasonReadOnly); },
       ExitStatus::kNotConverted, ExitStatus::kNotConverted},
      // Five article files, index.cgi, count.cgi and the journal (the undo
      // record to be) take a page each: 32 KB, where 8 KB are left (the
      // export's rewrite takes the export's page).
      {"FileSystemTooFullForTheBoard",
       [](const fs::path& dir) { return mount_small_file_system(dir, "256k"); },
       [](const fs::path& dir) {
         fill_leaving(dir, 8192);
         return std::string();
       },
       [](const fs::path& dir) { ::umount2(dir.c_str(), MNT_DETACH); },
       [](const fs::path& dir, bool) {
         return say(Text::kNoRoom, {32, static_cast<std::int32_t>(free_kb(dir)), (dir / "data").string()});
       },
       ExitStatus::kNotConverted, ExitStatus::kNotConverted},
  };
}

class BoardStates : public ::testing::TestWithParam<std::tuple<BoardState, bool>> {};

TEST_P(BoardStates, CheckForetellsTheRealRunAndChangesNothing) {
  const auto& [state, unprivileged] = GetParam();
  TempDir checked_top;
  TempDir converted_top;
  TempDir said;
  testing::give_to_unprivileged_user(said.path());
  const fs::path checked = checked_top / "board";
  const fs::path converted = converted_top / "board";
  std::vector<fs::path> made;
  const auto undo_all = [&] {
    for (const fs::path& dir : made) state.undo(dir);
  };
  for (const fs::path& dir : {checked, converted}) {
    const std::string skip = state.prepare(dir);
    if (!skip.empty()) {
      undo_all();
      GTEST_SKIP() << skip;
    }
    made.push_back(dir);
    fs::create_directories(dir);
    write_file(dir / "e.asc", fixture("threads.asc"));
    testing::lay_out_earlier_board(dir);
    if (unprivileged) {
      testing::give_to_unprivileged_user(dir);
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        testing::give_to_unprivileged_user(entry.path());
      }
      fs::permissions(dir.parent_path(), fs::perms::owner_all | fs::perms::others_exec);
    }
    const std::string not_here = state.make(dir);
    if (!not_here.empty()) {
      undo_all();
      GTEST_SKIP() << not_here;
    }
  }
  const std::string source = fs::exists(checked / "exports") ? "exports/e.asc" : "e.asc";
  const std::vector<std::string> checked_before = testing::tree_of(checked);
  // Each run in a child of its own, as the user of the row; its lines go to
  // a file the user may write.
  const auto statuses = [&]() -> std::pair<int, int> {
    const auto status_of = [&](bool check) {
      const fs::path dir = check ? checked : converted;
      const auto body = [&, dir, check] {
        const std::vector<std::string> arguments =
            check ? std::vector<std::string>{"--check", (dir / source).string()}
                  : std::vector<std::string>{(dir / source).string()};
        const testing::InProcessRun run = testing::run_in(dir, arguments);
        write_file(said / (check ? "check" : "real"), run.out);
        return shell_number(run.status);
      };
      return unprivileged ? testing::run_unprivileged(body) : testing::run_in_child(body);
    };
    return {status_of(true), status_of(false)};
  };
  const auto [check_status, real_status] = statuses();
  const ExitStatus expected = unprivileged ? state.status_as_user : state.status_as_root;
  EXPECT_EQ(check_status, real_status);
  EXPECT_EQ(real_status, shell_number(expected));
  EXPECT_EQ(testing::tree_of(checked), checked_before);

  const std::string real = read_file(said / "real").value_or("");
  const std::string line = state.line(converted, unprivileged);
  if (!line.empty()) {
    EXPECT_TRUE(real.starts_with(testing::kBanner + line)) << real;
  }
  // The real run's lines but its closing line, with the checked directory's paths.
  std::string foretold = real;
  if (expected == ExitStatus::kSucceeded) foretold.erase(foretold.rfind('\n', foretold.size() - 2) + 1);
  for (std::size_t at = foretold.find(converted_top.path().string()); at != std::string::npos;
       at = foretold.find(converted_top.path().string(), at + 1)) {
    foretold.replace(at, converted_top.path().string().size(), checked_top.path().string());
  }
  const std::string check = read_file(said / "check").value_or("");
  const Text header = expected == ExitStatus::kSucceeded ? Text::kCheckHeader : Text::kCheckFoundHeader;
  EXPECT_TRUE(check.starts_with(foretold + say(header, {testing::board_text(checked)}))) << check;
  undo_all();
}

INSTANTIATE_TEST_SUITE_P(Table, BoardStates,
                         ::testing::Combine(::testing::ValuesIn(board_states()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<BoardState, bool>>& param) {
                           return std::get<0>(param.param).name +
                                  (std::get<1>(param.param) ? "ByAnOrdinaryUser" : "ByRoot");
                         });
#endif

}  // namespace
}  // namespace tolmere
