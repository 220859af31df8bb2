// The checks made before anything is touched: a run that refuses says one
// line, ends with status 1 and changes nothing but the `data` that every run
// makes first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/string_console.h"
#include "support/test_files.h"
#ifndef _WIN32
#include "support/unprivileged.h"
#endif

namespace tolmere {
namespace {

using testing::fixture_text;
using testing::kBanner;
using testing::list_dir;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Runs the converter inside the test process on temporary boards and compares its exit status, its
// exact output and the directory tree before and after. Most refusals are rows of a table: a row's
// `lay_out` prepares the board and hands back the export's path, one shared test body runs the
// converter on it, and `line` builds the expected message from that same path. The tree is
// recorded after the layout and before the run, so only what the run itself does can show as a
// difference. The lock and read-only cases stand as tests of their own, because they need a held
// lock, a failing file system or another user.
constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;
// Converts when left as it is, as the lock test shows once the lock is free, so what a row adds to
// it is what gets refused. It ends in a line break, so an appended field starts a line of its own.
const std::string kExport = "conf.LastNum=1\r\n1.Date=20030301\r\n1.Text=a!\r\n b\r\n";

// Path and message are functions because the rows are built before any test body has made its
// temporary directory.
struct Refusal {
  // Becomes the last part of the test's name, so it must be unique within its instantiation and
  // hold only letters, digits and underscores.
  std::string name;
  // Lays out what makes the run refuse; returns the export's path as given.
  std::function<std::string(const TempDir&)> lay_out;
  // The line that refuses, given the board directory and the export's path.
  std::function<std::string(const TempDir&, const std::string&)> line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Refusal`; without it a failure would print the row as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

std::string in_board(const TempDir& dir, const char* name) { return (dir / name).string(); }

// The plain tests named Preflight further down do not use this class: these run as
// Reasons/Preflight and Links/Preflight.
class Preflight : public ::testing::TestWithParam<Refusal> {};

TEST_P(Preflight, RefusesWithOneLineAndChangesNothing) {
  TempDir dir;
  // Comes before the row's layout, which may overwrite or remove the earlier board's index.cgi and
  // count.cgi.
  testing::lay_out_earlier_board(dir.path());
  const std::string source = GetParam().lay_out(dir);
  const std::vector<std::string> before = testing::board_tree_of(dir.path());

  const testing::InProcessRun run = testing::run_in(dir.path(), {source});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  // Compares the whole output, so a second message or a progress line fails the test too.
  EXPECT_EQ(run.out, kBanner + GetParam().line(dir, source));
  EXPECT_EQ(testing::board_tree_of(dir.path()), before);
}

// Has the signature of `Refusal::line`, so rows can name it directly.
std::string not_an_export(const TempDir&, const std::string& source) {
  return fixture_text(Text::kNotAnExport, kCp949, source);
}

// An export in the board directory that `text` refuses, naming it.
Refusal export_refused_as(const char* name, const std::string& exported, Text text) {
  // Both lambdas outlive this call and therefore capture by value. The rows made here differ from
  // `kExport` by a few bytes: EA B9 80 appended raw expects kUtf8Export, while the same bytes
  // written as %EA%B9%80 expect kUtf8Values.
  return {name,
          [exported](const TempDir& dir) {
            write_file(dir / "e.asc", exported);
            return in_board(dir, "e.asc");
          },
          [text](const TempDir&, const std::string& source) { return fixture_text(text, kCp949, source); }};
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Preflight,
    ::testing::Values(
        Refusal{"EmptyFile",
                [](const TempDir& dir) {
                  write_file(dir / "e.asc", "");
                  return in_board(dir, "e.asc");
                },
                not_an_export},
        Refusal{"TextFile",
                [](const TempDir& dir) {
                  // One line holds an equals sign, so that sign alone must not make a file pass
                  // for an export.
                  write_file(dir / "notes.txt", "Migration notes\r\n- keep a copy = yes\r\n- run it\r\n");
                  return in_board(dir, "notes.txt");
                },
                not_an_export},
        export_refused_as("ByteOrderMarkBeforeTheFirstLine", "\xEF\xBB\xBF" + kExport,
                          Text::kUtf8ByteOrderMark),
        export_refused_as("SavedAsUtf8", kExport + "1.Name=\xEA\xB9\x80\r\n", Text::kUtf8Export),
        export_refused_as("ValuesInUtf8", kExport + "1.Name=%EA%B9%80\r\n", Text::kUtf8Values),
        // Two Chinese characters: of their pairs E4 B8 is a Hanja and 96 87 a
        // Hangul syllable of code page 949, AD E6 is neither.
        export_refused_as("ChineseSavedAsUtf8", kExport + "1.Subject=\xE4\xB8\xAD\xE6\x96\x87\r\n",
                          Text::kUtf8Export),
        export_refused_as("ChineseValuesInUtf8", kExport + "1.Subject=%E4%B8%AD%E6%96%87\r\n",
                          Text::kUtf8Values),
        Refusal{"TheBoardsOwnIndex",
                [](const TempDir& dir) {
                  // An index that happens to parse as an export.
                  write_file(dir / "index.cgi", "conf.LastNum=0\n");
                  return in_board(dir, "index.cgi");
                },
                [](const TempDir&, const std::string& source) {
                  return fixture_text(Text::kExportIsBoardFile, kCp949, source);
                }},
        Refusal{"TheBoardsOwnCountByAnotherName",
                [](const TempDir& dir) {
                  write_file(dir / "count.cgi", "conf.LastNum=0\n");
                  // The extra "." makes the path's text differ from that of the board's count.cgi
                  // while it leads to the same file, so comparing strings would miss it. The
                  // message repeats the path in this spelling.
                  return (dir / "." / "count.cgi").string();
                },
                [](const TempDir&, const std::string& source) {
                  return fixture_text(Text::kExportIsBoardFile, kCp949, source);
                }},
        Refusal{"IndexThatIsADirectory",
                [](const TempDir& dir) {
                  // The earlier index has to go first, since a directory cannot be created where a
                  // regular file stands.
                  fs::remove(dir / "index.cgi");
                  fs::create_directory(dir / "index.cgi");
                  write_file(dir / "e.asc", kExport);
                  return in_board(dir, "e.asc");
                },
                [](const TempDir& dir, const std::string&) {
                  // The export is a good one here, so the message names the board's index.cgi
                  // instead.
                  return fixture_text(Text::kBoardFileNotRegular, kCp949, in_board(dir, "index.cgi"));
                }}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });

#ifndef _WIN32
// A separate instantiation, because a preprocessor conditional cannot portably stand inside the
// macro's arguments.
INSTANTIATE_TEST_SUITE_P(
    Links, Preflight,
    ::testing::Values(Refusal{"CountThatIsALinkToAFileElsewhere",
                              [](const TempDir& dir) {
                                fs::remove(dir / "count.cgi");
                                write_file(dir / "precious", "not the board's\n");
                                // The target is a regular file, so a check that follows links
                                // would find nothing wrong; the link itself has to be looked at.
                                fs::create_symlink(dir / "precious", dir / "count.cgi");
                                write_file(dir / "e.asc", kExport);
                                return in_board(dir, "e.asc");
                              },
                              [](const TempDir& dir, const std::string&) {
                                return fixture_text(Text::kBoardFileNotRegular, kCp949,
                                                    in_board(dir, "count.cgi"));
                              }},
                      Refusal{"IndexThatIsADanglingLink",
                              [](const TempDir& dir) {
                                fs::remove(dir / "index.cgi");
                                // The directory "nowhere" does not exist, so an existence test
                                // that follows links reports no index.cgi although the name is
                                // taken.
                                fs::create_symlink(dir / "nowhere" / "index.cgi", dir / "index.cgi");
                                write_file(dir / "e.asc", kExport);
                                return in_board(dir, "e.asc");
                              },
                              [](const TempDir& dir, const std::string&) {
                                return fixture_text(Text::kBoardFileNotRegular, kCp949,
                                                    in_board(dir, "index.cgi"));
                              }},
                      Refusal{"ExportThatIsALinkToTheIndex",
                              [](const TempDir& dir) {
                                write_file(dir / "index.cgi", "conf.LastNum=0\n");
                                fs::create_directory(dir / "exports");
                                // The link has another name in another directory, so it has to be
                                // resolved before it can be recognized as the index.
                                fs::create_symlink(dir / "index.cgi", dir / "exports" / "e.asc");
                                return (dir / "exports" / "e.asc").string();
                              },
                              [](const TempDir&, const std::string& source) {
                                return fixture_text(Text::kExportIsBoardFile, kCp949, source);
                              }},
                      Refusal{"ExportThatIsAHardLinkToTheCount",
                              [](const TempDir& dir) {
                                write_file(dir / "count.cgi", "conf.LastNum=0\n");
                                // A hard link has nothing to resolve: both names are regular files
                                // with different paths, and only the identity of the file shows
                                // that they are one.
                                fs::create_hard_link(dir / "count.cgi", dir / "e.asc");
                                return in_board(dir, "e.asc");
                              },
                              [](const TempDir&, const std::string& source) {
                                return fixture_text(Text::kExportIsBoardFile, kCp949, source);
                              }}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });
#endif

TEST(Preflight, SecondRunDuringAFirstIsRefused) {
  TempDir dir;
  write_file(dir / "e.asc", kExport);
  testing::lay_out_earlier_board(dir.path());
  // The first run holds the board's lock, here taken in this process.
  std::unique_ptr<Directory> board = host_file_system().open_directory(dir.path()).handle;
  ASSERT_TRUE(board);
  // The run below happens in this same process, so the test relies on the lock also shutting out a
  // second taker within one process.
  LockResult first = host_file_system().lock_board(*board, LockMode::kHold);
  ASSERT_EQ(first.outcome, LockOutcome::kLocked);
  const std::vector<std::string> before = testing::board_tree_of(dir.path());

  const std::vector<std::string> arguments = {(dir / "e.asc").string()};
  const testing::InProcessRun refused = testing::run_in(dir.path(), arguments);
  EXPECT_EQ(refused.status, ExitStatus::kNotConverted);
  EXPECT_EQ(refused.out, kBanner + fixture_text(Text::kBoardLocked, kCp949, dir.path().string()));
  EXPECT_EQ(testing::board_tree_of(dir.path()), before);

  // Once the first run is over, the board is free again.
  first.lock.reset();
  // Same board and same arguments as before, which shows that the lock alone caused the refusal.
  EXPECT_EQ(testing::run_in(dir.path(), arguments).status, ExitStatus::kSucceeded);
}

TEST(Preflight, LockThatCannotBeTakenRefusesTheRun) {
  TempDir dir;
  write_file(dir / "e.asc", kExport);
  testing::FaultyFileSystem files(dir.path());
  // Here taking the lock fails outright instead of finding it held, and the run must say so with a
  // different text.
  files.fail_every(testing::Op::kLockBoard);
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "e.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  EXPECT_EQ(run.out, kBanner + fixture_text(Text::kCannotLock, kCp949, dir.path().string()));
  EXPECT_EQ(read_file(dir / "e.asc"), kExport);
  // No earlier board was laid out, so an index.cgi here could only come from the run.
  EXPECT_FALSE(fs::exists(dir / "index.cgi"));
}

#ifndef _WIN32
// A read-only export, converted by an ordinary user, gives the same board as
// a writable one: the joined content is converted, the file is left alone.
TEST(ReadOnlyExport, ConvertsLikeAWritableOne) {
  const std::string wrapped = read_file(fs::path(TOLMERE_FIXTURES) / "threads.asc").value();
  TempDir writable;
  write_file(writable / "e.asc", wrapped);
  {
    ASSERT_EQ(testing::run_in(writable.path(), {(writable / "e.asc").string()}).status,
              ExitStatus::kSucceeded);
  }

  TempDir top;
  // The board sits one level down, so it can be given away while the directory above it keeps its
  // owner.
  const fs::path board = top / "board";
  fs::create_directory(board);
  write_file(board / "e.asc", wrapped);
  testing::give_to_unprivileged_user(board);
  // Others may pass through the top directory but not list it; without that right the unprivileged
  // user could not reach the board.
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::others_exec);
  // Takes the write permission from everyone, the owner included. It comes after the file is
  // written, and it would not hold back root, hence the run as an ordinary user.
  fs::permissions(board / "e.asc", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const int status = testing::run_unprivileged(
      [&] { return static_cast<int>(testing::run_in(board, {(board / "e.asc").string()}).status); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(board / "e.asc"), wrapped);
  // Counts entries only, which catches a leftover or missing file; the contents are compared by
  // name below, leaving out the two exports.
  EXPECT_EQ(testing::tree_of(board).size(), testing::tree_of(writable.path()).size());
  for (const char* name : {"index.cgi", "count.cgi"}) {
    EXPECT_EQ(read_file(board / name), read_file(writable / name)) << name;
  }
  // Walks the writable board's names, so a file missing from the other board shows as a mismatch,
  // while an extra one is left to the count above.
  for (const std::string& name : list_dir(writable / "data")) {
    EXPECT_EQ(read_file(board / "data" / name), read_file(writable / "data" / name)) << name;
  }
}
#endif

}  // namespace
}  // namespace tolmere
