// What another local user can do to a run by acting on the names it uses,
// each case as it was reproduced against earlier builds: the export swapped
// or changed while it is read, a dry run that would open files for writing,
// the board's lock held by anyone who can read the directory, and what a run
// as root makes left to root.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "run/console_texts.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"
#ifndef _WIN32
#include "support/tree_state.h"
#include "support/unprivileged.h"
#endif

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::fixture_text;
using testing::kBanner;
using testing::Op;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

const std::string kOldIndex = "<!--EOF-->\n199901010000|\n";
const std::string kOldCount = "<!--EOF-->\n41\n";

// A board directory with an earlier board and a copy of the twelve-line
// example as its export, and a directory outside it with a file that only
// its owner may read.
struct Board {
  Board() {
    write_file(board / "export.asc", testing::kExampleExport);
    write_file(board / "index.cgi", kOldIndex);
    write_file(board / "count.cgi", kOldCount);
    fs::create_directory(board / "data");
    write_file(outside / "secret", "secret of another user\n");
    fs::permissions(outside / "secret", fs::perms::owner_read | fs::perms::owner_write);
  }
  std::string export_path() const { return (board / "export.asc").string(); }
  std::string say(Text text) const { return fixture_text(text, kCp949, export_path()); }
  // A failure line about the export, ending with `reason`.
  std::string say(Text text, Text reason) const {
    return fixture_text(text, kCp949, {export_path(), fixture_text(reason, kCp949)});
  }

  TempDir board;
  TempDir outside;
};

// Calls `act` once, just before the first call of `op`.
FaultyFileSystem::Rule once_before(Op op, std::function<void()> act) {
  auto done = std::make_shared<bool>(false);
  return [op, act, done](Op called, const fs::path&) {
    if (called == op && !*done) {
      *done = true;
      act();
    }
    return false;
  };
}

#ifndef _WIN32

// The export is swapped for a link to another file after it was read: the
// link's target is never written, and the export is converted as read.
TEST(OtherUsers, AnExportSwappedForALinkAfterItsReadIsNotRewrittenThroughIt) {
  Board b;
  FaultyFileSystem files(b.board.path());
  files.fail_when(once_before(Op::kCanReplace, [&] {
    fs::remove(b.board / "export.asc");
    fs::create_symlink(b.outside / "secret", b.board / "export.asc");
  }));
  const testing::InProcessRun run = testing::run_in_process(files, {b.export_path()});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  EXPECT_EQ(run.out, kBanner + b.say(Text::kNotRewritten, Text::kReasonChanged) + testing::summary(11, 3) +
                         fixture_text(Text::kDeleted, kCp949, 3) +
                         testing::closing(testing::board_text(b.board.path()), 2, 1, 0, 1));
  EXPECT_EQ(read_file(b.outside / "secret"), "secret of another user\n");
  EXPECT_EQ(fs::status(b.outside / "secret").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(b.board / "export.asc"));
  EXPECT_EQ(read_file(b.board / "data" / "199910160000.cgi"), testing::kExampleArticle1);
}

#endif

// A new export renamed into place while the old one is read is not
// overwritten with the old content.
TEST(OtherUsers, AnExportRenamedIntoPlaceDuringTheReadIsLeftAlone) {
  Board b;
  FaultyFileSystem files(b.board.path());
  bool renamed = false;
  files.fail_when(once_before(Op::kRead, [&] {
    write_file(b.board / "newer.asc", "a newer export\r\n");
    std::error_code error;
    fs::rename(b.board / "newer.asc", b.board / "export.asc", error);
    renamed = !error;
  }));
  const testing::InProcessRun run = testing::run_in_process(files, {b.export_path()});
  if (!renamed) GTEST_SKIP() << "this host keeps the name of a file that is open";
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  EXPECT_EQ(run.out, kBanner + b.say(Text::kNotRewritten, Text::kReasonChanged) + testing::summary(11, 3) +
                         fixture_text(Text::kDeleted, kCp949, 3) +
                         testing::closing(testing::board_text(b.board.path()), 2, 1, 0, 1));
  EXPECT_EQ(read_file(b.board / "export.asc"), "a newer export\r\n");
}

// An export cut short by another program while it is read is refused
// before anything changes, rather than converted in part.
TEST(OtherUsers, AnExportThatShrinksWhileItIsReadIsRefused) {
  Board b;
  const std::string half = testing::kExampleExport.substr(0, testing::kExampleExport.size() / 2);
  FaultyFileSystem files(b.board.path());
  files.fail_when(once_before(Op::kRead, [&] { fs::resize_file(b.board / "export.asc", half.size()); }));
  const std::vector<std::string> before = testing::board_tree_of(b.board.path());
  const testing::InProcessRun run = testing::run_in_process(files, {b.export_path()});
  EXPECT_EQ(run.status, ExitStatus::kNotConverted);
  EXPECT_EQ(run.out, kBanner + b.say(Text::kExportChanged));
  EXPECT_EQ(read_file(b.board / "export.asc"), half);
  std::vector<std::string> expected = before;
  for (std::string& entry : expected) {
    if (entry.starts_with("export.asc: ")) entry = "export.asc: " + half;
  }
  EXPECT_EQ(testing::board_tree_of(b.board.path()), expected);
}

// A dry run asks the host and reads; it never creates, renames, removes or
// opens a file for writing, and only probes the lock.
TEST(OtherUsers, ADryRunOpensNothingForWriting) {
  Board b;
  write_file(b.board / "data" / "199901010000.cgi", "old article\n");
  const std::vector<std::string> before = testing::tree_of(b.board.path());
  FaultyFileSystem files(b.board.path());
  const testing::InProcessRun run = testing::run_in_process(files, {"--check", b.export_path()});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  const std::vector<std::string> writing = {"create_exclusive", "make_directory",  "rename", "link",
                                            "remove",           "take_attributes", "write"};
  for (const std::string& call : files.calls()) {
    SCOPED_TRACE(call);
    const std::string op = call.substr(0, call.find(' '));
    EXPECT_EQ(std::count(writing.begin(), writing.end(), op), 0);
    if (op == "lock_board") {
      EXPECT_TRUE(call.starts_with("lock_board probe ")) << call;
    }
  }
  EXPECT_NE(std::find_if(files.calls().begin(), files.calls().end(),
                         [](const std::string& call) { return call.starts_with("can_replace "); }),
            files.calls().end());
  EXPECT_EQ(testing::tree_of(b.board.path()), before);
}

#ifndef _WIN32

bool running_as_root() { return geteuid() == 0; }

struct Owner {
  uid_t user;
  gid_t group;
  bool operator==(const Owner&) const = default;
};

void PrintTo(const Owner& owner, std::ostream* os) { *os << owner.user << ":" << owner.group; }

Owner owner_of(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return {info.st_uid, info.st_gid};
}

// A run as root leaves what it makes for the board to the board's owner:
// data, the lock file and new board files to the owner of the board
// directory, article files to the owner of data; replaced files keep their
// owner. Its own records, which a later run obeys, it keeps: .tolmere and
// what is in it stay root's, 0700 and 0600 whatever the umask.
TEST(OtherUsers, ARunAsRootGivesWhatItMakesToTheOwnersOfTheDirectories) {
  if (!running_as_root()) GTEST_SKIP() << "only root gives files away";
  TempDir dir;
  write_file(dir / "export.asc", testing::kExampleExport);
  const Owner board{65534, 65533};
  ASSERT_EQ(chown(dir.path().c_str(), board.user, board.group), 0);
  const mode_t umask_before = umask(0);  // the run's own records are private all the same
  const int status = testing::run_binary(dir.path(), {"export.asc"}).status;
  umask(umask_before);
  ASSERT_EQ(status, 0);
  for (const char* name : {".tolmere.lock", "data", "index.cgi", "count.cgi", "data/199910160000.cgi",
                           "data/199910160001.cgi"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(owner_of(dir / name), board);
  }
  const Owner root{0, 0};
  EXPECT_EQ(owner_of(dir / ".tolmere"), root);
  EXPECT_EQ(owner_of(dir / ".tolmere" / "undo"), root);
  EXPECT_EQ(fs::status(dir / ".tolmere").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / ".tolmere" / "undo").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A second run: data of another owner, a replaced index.cgi of a third.
  const Owner data{65532, 65532};
  const Owner index{65531, 65531};
  ASSERT_EQ(chown((dir / "data").c_str(), data.user, data.group), 0);
  ASSERT_EQ(chown((dir / "index.cgi").c_str(), index.user, index.group), 0);
  // Another export of the same date: the same one again would be refused.
  std::string another = testing::kExampleExport;
  another.replace(another.find("Hello"), 5, "Hallo");
  write_file(dir / "export.asc", another);
  ASSERT_EQ(testing::run_binary(dir.path(), {"export.asc"}).status, 0);
  EXPECT_EQ(owner_of(dir / "data" / "199910160002.cgi"), data);
  EXPECT_EQ(owner_of(dir / "index.cgi"), index);
  EXPECT_EQ(owner_of(dir / "count.cgi"), board);
  EXPECT_EQ(owner_of(dir / ".tolmere"), root);
  EXPECT_EQ(fs::status(dir / ".tolmere").permissions(), fs::perms::owner_all);
}

// The attacker (nobody) owns the board directory and makes the export's
// name a link to another board's export, which only root may read: a run as
// root, and its dry run, refuse before anything changes, whether the link
// is the name itself or the next link of a chain root made.
TEST(OtherUsers, AnExportLinkAnotherUserMadeIsNotFollowedByARunAsRoot) {
  if (!running_as_root()) GTEST_SKIP() << "another user is needed";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool through_roots_link;  // export.asc is root's link to the attacker's relay.asc
  };
  const Case cases[] = {
      {"the attacker's link", {}, false},
      {"the attacker's link in a dry run", {"--check"}, false},
      {"root's link to the attacker's link", {}, true},
  };
  const std::string refused = fixture_text(Text::kExportLinkRefused, kCp949, "export.asc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir other;  // another board, root's alone
    write_file(other / "export.asc", testing::kExampleExport);
    fs::permissions(other / "export.asc", fs::perms::owner_read | fs::perms::owner_write);
    testing::lay_out_earlier_board(other.path());
    fs::permissions(other.path(), fs::perms::owner_all);
    TempDir board;  // the attacker's
    testing::lay_out_earlier_board(board.path());
    for (const char* name : {".", "index.cgi", "count.cgi", "data", "data/199901010000.cgi"}) {
      testing::give_to_unprivileged_user(board / name);
    }
    const fs::path planted = board / (c.through_roots_link ? "relay.asc" : "export.asc");
    ASSERT_EQ(
        testing::run_unprivileged([&] { return symlink((other / "export.asc").c_str(), planted.c_str()); }),
        0);
    if (c.through_roots_link) fs::create_symlink("relay.asc", board / "export.asc");
    const auto other_before = testing::tree_state(other.path());
    const auto board_before = testing::tree_state(board.path());

    std::vector<std::string> arguments = c.options;
    arguments.emplace_back("export.asc");
    const testing::BinaryRun run = testing::run_binary(board.path(), arguments);
    EXPECT_EQ(run.status, 1);
    const std::string board_text = testing::board_text(board.path());
    const std::string report = c.options.empty()
                                   ? ""
                                   : fixture_text(Text::kCheckFoundHeader, kCp949, board_text) +
                                         fixture_text(Text::kCheckIndexFound, kCp949, 1) +
                                         fixture_text(Text::kCheckDataFilesFound, kCp949, 1) +
                                         fixture_text(Text::kCheckRefused, kCp949, {1, board_text});
    EXPECT_EQ(run.out, kBanner + refused + report);
    EXPECT_EQ(testing::tree_state(other.path()), other_before);
    EXPECT_EQ(testing::tree_state(board.path()), board_before);
  }
}

// Another user who can read the board directory, but not its lock file,
// holds whatever lock they can get on the directory and the lock file while
// a run goes on: the run is not blocked.
TEST(OtherUsers, AUserWhoCanOnlyReadTheBoardCannotBlockARun) {
  if (!running_as_root()) GTEST_SKIP() << "another user is needed";
  TempDir dir;
  write_file(dir / "export.asc", testing::kExampleExport);
  ASSERT_EQ(testing::run_binary(dir.path(), {"export.asc"}).status, 0);  // the lock file is made
  write_file(dir / "export.asc", testing::export_bytes(testing::kOneArticleLines));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    char said = 'N';
    const int dir_fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0 && flock(dir_fd, LOCK_EX | LOCK_NB) == 0) said = 'D';  // what blocked runs once
    const int lock_fd = open((dir / ".tolmere.lock").c_str(), O_RDONLY);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (lock_fd >= 0 && fcntl(lock_fd, F_SETLK, &shared) == 0) said = 'L';
    [[maybe_unused]] ssize_t sent = write(ready[1], &said, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  EXPECT_NE(said, 'L');  // the lock file is not theirs to lock
  const testing::BinaryRun run = testing::run_binary(dir.path(), {"export.asc"});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(run.status, 0) << run.out;
}

#endif

}  // namespace
}  // namespace tolmere
