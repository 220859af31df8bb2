// The board's own records answer to no one else. The board directory
// belongs to another user (the web server's, a second site's owner: uid
// 65534 here) while root converts: whatever that user plants in .tolmere or
// does to a real run's records, a run as root neither obeys it nor deletes
// anything for it. Each case is refused before anything changes, by the
// conversion, the dry run, the undo and its dry run alike, with exit 1 and
// one line; the victim tree outside the board stays byte for byte as it
// was, modes and owners too, and so does the board. Run as root; POSIX
// hosts only, since the cases need another user and links.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/killed_run.h"
#include "support/record_editor.h"
#include "support/run_helpers.h"
#include "support/test_files.h"
#include "support/tree_state.h"
#include "support/unprivileged.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::fixture_text;
using testing::read_file;
using testing::RecordLine;
using testing::record_hex;
using testing::TempDir;
using testing::tree_state;
using testing::write_file;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;
constexpr uid_t kAttacker = 65534;

bool running_as_root() { return geteuid() == 0; }

// The user `uid` as the run names an owner.
std::string user_name(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}


void give_to_attacker(const fs::path& path) {
  ASSERT_EQ(lchown(path.c_str(), kAttacker, kAttacker), 0) << path;
}

// Every entry under `dir` and `dir` itself the attacker's.
void give_tree_to_attacker(const fs::path& dir) {
  give_to_attacker(dir);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) give_to_attacker(entry.path());
}

enum class Left {
  kConverted,  // a root conversion completed: .tolmere holds its undo record
  kKilled,     // a root conversion was killed before its flush: .tolmere holds its journal
};

// The attacker's board converted by root, and root's victim tree beside it:
// secret and key (0600), etc/victim.conf, and locked/ (0700) holding a file
// of the run's temporary form.
struct Scene {
  explicit Scene(Left left) {
    fs::create_directory(board);
    write_file(board / "export.asc", testing::kExampleExport);
    write_file(board / "another.asc", testing::export_bytes(testing::kOneArticleLines));
    testing::lay_out_earlier_board(board);
    give_tree_to_attacker(board);
    fs::create_directories(victim / "etc");
    fs::create_directory(victim / "locked");
    write_file(victim / "secret", "secret of root\n");
    write_file(victim / "key", "key of root\n");
    write_file(victim / "etc" / "victim.conf", "setting=1\n");
    write_file(victim / "locked" / kLockedTemporary, "root's own\n");
    fs::permissions(victim, fs::perms::owner_all);
    fs::permissions(victim / "locked", fs::perms::owner_all);
    fs::permissions(victim / "secret", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(victim / "key", fs::perms::owner_read | fs::perms::owner_write);
    if (left == Left::kConverted) {
      EXPECT_EQ(testing::run_in(board, {(board / "export.asc").string()}).status, ExitStatus::kSucceeded);
    } else {
      EXPECT_TRUE(testing::run_killed_before(board, {(board / "export.asc").string()},
                                             [](const testing::FaultyFileSystem&, testing::Op op,
                                                const fs::path&) { return op == testing::Op::kSyncFileSystem; }));
    }
  }

  fs::path hidden() const { return board / ".tolmere"; }
  fs::path undo() const { return hidden() / "undo"; }
  fs::path journal() const { return hidden() / "journal"; }

  // The record at `path` edited by `edit` in place.
  void edit(const fs::path& path, const std::function<void(RecordLine&)>& edit) const {
    write_file(path, testing::edited_record(read_file(path).value(), edit));
  }

  // What an attacker plants: root's .tolmere moved aside within the board,
  // and one of the attacker's own made in its place, holding root's records
  // as they were (to be edited then).
  void plant_attackers_hidden() const {
    fs::rename(hidden(), board / ".tolmere-moved-aside");
    fs::create_directory(hidden());
    for (const auto& entry : fs::directory_iterator(board / ".tolmere-moved-aside")) {
      fs::copy_file(entry.path(), hidden() / entry.path().filename());
    }
    fs::permissions(hidden(), fs::perms::owner_all);
    give_tree_to_attacker(hidden());
  }

  static constexpr std::string_view kLockedTemporary = ".tolmere-00000000000000aa.tmp";
  TempDir root;
  fs::path board = root / "board";
  fs::path victim = root / "victim";
};

// The device and inode of `path` as a record keeps them.
std::vector<std::string> identity_fields(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return {std::to_string(info.st_dev), std::to_string(info.st_ino)};
}

// Edits of a real undo record: the kept old index.cgi named `name` with
// the identity of `like`; an article file named `name` with the identity,
// size and hash of `like`, as anyone who can read a file can give them.
std::function<void(RecordLine&)> kept_index_as(std::string name, fs::path like) {
  return testing::kept_index_named(std::move(name), identity_fields(like));
}
std::function<void(RecordLine&)> created_as(std::string name, fs::path like) {
  const ContentDigest digest = digest_of(read_file(like).value());
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(digest.hash));
  return testing::first_article_named(std::move(name), identity_fields(like), {std::to_string(digest.size), hash});
}
// The same for a journal: an entry of a temporary file named `name` in
// `place`, and the export's directory at `path`.
std::function<void(RecordLine&)> temporary_as(std::string place, std::string name) {
  return [place, name](RecordLine& line) {
    if (line.fields[0] == "stage" && line.fields[1] == "started") {
      line.extra.push_back({"temporary", place, record_hex(name)});
    }
  };
}
std::function<void(RecordLine&)> export_directory_as(fs::path path, std::string name) {
  return [path, name](RecordLine& line) {
    if (line.fields[0] == "export-directory") {
      const std::vector<std::string> identity = identity_fields(path);
      line.fields = {"export-directory", record_hex(path.string()), identity[0], identity[1]};
      line.extra.push_back({"temporary", "export", record_hex(name)});
    }
  };
}
// The first record said to be of version 1, as tolmere 1.2 wrote them.
void as_version_1(RecordLine& line) {
  if (line.fields[0] == "tolmere-undo" || line.fields[0] == "tolmere-journal") {
    line.fields = {line.fields[0], "1"};
  }
}

// A sparse file of 100 GiB.
void make_huge(const fs::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{100} << 30), 0);
  close(fd);
}

struct Case {
  const char* name;
  Left left;
  std::function<void(const Scene&)> plant;
  // The one line every command says after the banner.
  std::function<std::string(const Scene&)> line;
};

std::string not_ours(const fs::path& path, uid_t owner) {
  return fixture_text(Text::kHiddenNotOurs, kCp949, {path.string(), user_name(owner), user_name(owner)});
}

const Case kCases[] = {
    // Planted by the attacker: a .tolmere of the attacker's own.
    {"item 1: a planted undo record names root's secret as the kept index.cgi", Left::kConverted,
     [](const Scene& s) {
       s.plant_attackers_hidden();
       s.edit(s.undo(), kept_index_as((s.victim / "secret").string(), s.victim / "secret"));
     },
     [](const Scene& s) { return not_ours(s.hidden(), kAttacker); }},
    {"item 1: a planted undo record names it by ../", Left::kConverted,
     [](const Scene& s) {
       s.plant_attackers_hidden();
       s.edit(s.undo(), kept_index_as("../../victim/secret", s.victim / "secret"));
     },
     [](const Scene& s) { return not_ours(s.hidden(), kAttacker); }},
    {"item 2: a planted undo record names the key as the kept index.cgi and a config as an article",
     Left::kConverted,
     [](const Scene& s) {
       s.plant_attackers_hidden();
       s.edit(s.undo(), kept_index_as((s.victim / "key").string(), s.victim / "key"));
       s.edit(s.undo(), created_as("../../../victim/etc/victim.conf", s.victim / "etc" / "victim.conf"));
     },
     [](const Scene& s) { return not_ours(s.hidden(), kAttacker); }},
    {"item 3: a planted journal names a file in a directory only root may enter", Left::kKilled,
     [](const Scene& s) {
       s.plant_attackers_hidden();
       s.edit(s.journal(), temporary_as("board", "../victim/locked/" + std::string(Scene::kLockedTemporary)));
     },
     [](const Scene& s) { return not_ours(s.hidden(), kAttacker); }},
    {"item 6: a planted journal's export directory is root's locked one", Left::kKilled,
     [](const Scene& s) {
       s.plant_attackers_hidden();
       s.edit(s.journal(), export_directory_as(s.victim / "locked", std::string(Scene::kLockedTemporary)));
     },
     [](const Scene& s) { return not_ours(s.hidden(), kAttacker); }},
    {"item 7: a planted undo record of 100 GiB", Left::kConverted,
     [](const Scene& s) {
       s.plant_attackers_hidden();
       make_huge(s.undo());
       give_to_attacker(s.undo());
     },
     [](const Scene& s) { return not_ours(s.hidden(), kAttacker); }},
    {"an earlier version's .tolmere, which a root run gave to the board's owner", Left::kConverted,
     [](const Scene& s) {
       s.edit(s.undo(), as_version_1);
       give_tree_to_attacker(s.hidden());
     },
     [](const Scene& s) {
       return fixture_text(Text::kHiddenEarlierVersion, kCp949, {"1.2", s.hidden().string(), user_name(kAttacker)});
     }},
    // Root's own .tolmere, its records or their place changed.
    {"an undo record in root's .tolmere owned by another user", Left::kConverted,
     [](const Scene& s) { give_to_attacker(s.undo()); },
     [](const Scene& s) { return not_ours(s.undo(), kAttacker); }},
    {"root's .tolmere writable by its group", Left::kConverted,
     [](const Scene& s) { fs::permissions(s.hidden(), fs::perms::group_write, fs::perm_options::add); },
     [](const Scene& s) { return not_ours(s.hidden(), 0); }},
    {"a journal in root's .tolmere writable by its group", Left::kKilled,
     [](const Scene& s) { fs::permissions(s.journal(), fs::perms::group_write, fs::perm_options::add); },
     [](const Scene& s) { return not_ours(s.journal(), 0); }},
    {"the undo record a link to root's secret", Left::kConverted,
     [](const Scene& s) {
       fs::remove(s.undo());
       fs::create_symlink(s.victim / "secret", s.undo());
       give_to_attacker(s.undo());
     },
     [](const Scene& s) { return not_ours(s.undo(), kAttacker); }},
    {"the undo record with a second link", Left::kConverted,
     [](const Scene& s) { fs::create_hard_link(s.undo(), s.root / "second-link"); },
     [](const Scene& s) { return not_ours(s.undo(), 0); }},
    {"another board's .tolmere moved into this one", Left::kConverted,
     [](const Scene& s) {
       Scene other(Left::kConverted);
       fs::remove_all(s.hidden());
       fs::rename(other.hidden(), s.hidden());
     },
     [](const Scene& s) { return fixture_text(Text::kRecordOfAnotherBoard, kCp949, s.undo().string()); }},
    {"an earlier version's journal in root's .tolmere", Left::kKilled,
     [](const Scene& s) { s.edit(s.journal(), as_version_1); },
     [](const Scene& s) {
       return fixture_text(Text::kHiddenEarlierVersion, kCp949, {"1.2", s.hidden().string(), user_name(0)});
     }},
    // Root's own records that name what the run never makes: corrupt.
    {"an undo record in root's .tolmere with an absolute name", Left::kConverted,
     [](const Scene& s) { s.edit(s.undo(), kept_index_as((s.victim / "secret").string(), s.victim / "secret")); },
     [](const Scene& s) { return fixture_text(Text::kUndoUnreadable, kCp949, s.undo().string()); }},
    {"an undo record in root's .tolmere with a ../ name", Left::kConverted,
     [](const Scene& s) {
       s.edit(s.undo(), created_as("../../victim/etc/victim.conf", s.victim / "etc" / "victim.conf"));
     },
     [](const Scene& s) { return fixture_text(Text::kUndoUnreadable, kCp949, s.undo().string()); }},
    {"an undo record in root's .tolmere with a backslash in a name", Left::kConverted,
     [](const Scene& s) { s.edit(s.undo(), kept_index_as("..\\.tolmere-0123456789abcdef.tmp", s.victim / "key")); },
     [](const Scene& s) { return fixture_text(Text::kUndoUnreadable, kCp949, s.undo().string()); }},
    {"an undo record in root's .tolmere of 100 GiB", Left::kConverted,
     [](const Scene& s) { make_huge(s.undo()); },
     [](const Scene& s) { return fixture_text(Text::kUndoUnreadable, kCp949, s.undo().string()); }},
    {"a journal in root's .tolmere with a name up the tree", Left::kKilled,
     [](const Scene& s) {
       s.edit(s.journal(), temporary_as("board", "../victim/locked/" + std::string(Scene::kLockedTemporary)));
     },
     [](const Scene& s) { return fixture_text(Text::kJournalUnreadable, kCp949, s.journal().string()); }},
};

TEST(OwnRecords, NothingAnotherUserPlantsOrChangesInTolmereIsObeyed) {
  if (!running_as_root()) GTEST_SKIP() << "the attacker is another user than the one who converts";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.left);
    c.plant(scene);
    const std::string said = testing::kBanner + c.line(scene);
    const std::vector<std::string> conversion = {(scene.board / "another.asc").string()};
    for (const std::vector<std::string>& arguments :
         {conversion, {"--check", conversion[0]}, {"--undo"}, {"--check", "--undo"}}) {
      SCOPED_TRACE(arguments.front());
      const std::map<std::string, std::string> victim = tree_state(scene.victim);
      const std::map<std::string, std::string> board = tree_state(scene.board);
      const testing::InProcessRun run = testing::run_in(scene.board, arguments);
      EXPECT_EQ(run.status, ExitStatus::kNotConverted);
      // A dry run of a conversion says the same, then its report of the board.
      if (arguments.size() == 2 && arguments[1] != "--undo") {
        EXPECT_TRUE(run.out.starts_with(said)) << run.out;
        EXPECT_EQ(testing::lines_starting_as(run.out, Text::kCheckRefused), 1) << run.out;
      } else {
        EXPECT_EQ(run.out, said);
      }
      EXPECT_EQ(tree_state(scene.victim), victim);
      EXPECT_EQ(tree_state(scene.board), board);
    }
  }
}

// A root run keeps .tolmere and its records root's: the board's owner can
// neither read, change, replace nor add a record there.
TEST(OwnRecords, AGenuineTolmereOfARootRunIsRootsAlone) {
  if (!running_as_root()) GTEST_SKIP() << "another user is needed";
  Scene scene(Left::kConverted);
  struct stat info {};
  ASSERT_EQ(lstat(scene.hidden().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(scene.undo().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const fs::path undo = scene.undo();
  const fs::path added = scene.hidden() / "journal";
  EXPECT_EQ(testing::run_unprivileged([&] {
              const int writable = open(undo.c_str(), O_WRONLY);
              const int made = open(added.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
              std::error_code error;
              fs::directory_iterator listing(undo.parent_path(), error);
              return writable < 0 && made < 0 && error ? 0 : 1;
            }),
            0);
  // Their own run is refused with the line, and changes nothing.
  const std::map<std::string, std::string> board = tree_state(scene.board);
  const fs::path dir = scene.board;
  const std::string line = testing::kBanner + not_ours(scene.hidden(), 0);
  EXPECT_EQ(testing::run_unprivileged([&] {
              const testing::InProcessRun run = testing::run_in(dir, {"--undo"});
              return run.status == ExitStatus::kNotConverted && run.out == line ? 0 : 1;
            }),
            0);
  EXPECT_EQ(tree_state(scene.board), board);
}

// The board as its owner and the web server see it: every entry but the
// run's own lock file and hidden directory, with modes and owners.
std::map<std::string, std::string> board_as_seen(const fs::path& board) {
  std::map<std::string, std::string> states = tree_state(board);
  std::erase_if(states, [](const auto& entry) {
    return entry.first.starts_with(".tolmere") || entry.first == "export.asc";
  });
  return states;
}

// A root conversion undone by root gives back the board exactly; so does
// the board owner's own conversion undone by the owner.
TEST(OwnRecords, AConversionUndoneByTheUserWhoMadeItRoundTripsExactly) {
  if (!running_as_root()) GTEST_SKIP() << "the board's owner is another user";
  for (const bool as_owner : {false, true}) {
    SCOPED_TRACE(as_owner ? "the board's owner" : "root");
    TempDir root;
    const fs::path board = root / "board";
    fs::create_directory(board);
    write_file(board / "export.asc", testing::kExampleExport);
    testing::lay_out_earlier_board(board);
    fs::permissions(board / "index.cgi", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    give_tree_to_attacker(board);
    const std::map<std::string, std::string> before = board_as_seen(board);
    const auto round_trip = [&board] {
      const testing::InProcessRun converted = testing::run_in(board, {(board / "export.asc").string()});
      const testing::InProcessRun undone = testing::run_in(board, {"--undo"});
      return converted.status == ExitStatus::kSucceeded && undone.status == ExitStatus::kSucceeded ? 0 : 1;
    };
    EXPECT_EQ(as_owner ? testing::run_unprivileged(round_trip) : round_trip(), 0);
    EXPECT_EQ(board_as_seen(board), before);
  }
}

// A root run's journal whose export directory the attacker has since made a
// link to a directory only root may enter: the recovery acts there in
// nothing, and names the temporary file it keeps.
TEST(OwnRecords, AJournalsExportDirectoryThatLeadsElsewhereNowIsNotActedIn) {
  if (!running_as_root()) GTEST_SKIP() << "the attacker is another user";
  Scene scene(Left::kConverted);
  const fs::path exports = scene.root / "exports";
  fs::create_directory(exports);
  write_file(exports / "export.asc", testing::export_bytes(testing::kOneArticleLines));
  give_tree_to_attacker(exports);
  ASSERT_TRUE(testing::run_killed_before(
      scene.board, {(exports / "export.asc").string()},
      [&](const testing::FaultyFileSystem&, testing::Op op, const fs::path& path) {
        return op == testing::Op::kWrite && path.parent_path() == exports && is_replacement_name(path.filename().string());
      }));
  std::string temporary;
  for (const std::string& name : testing::list_dir(exports)) {
    if (is_replacement_name(name)) temporary = name;
  }
  ASSERT_FALSE(temporary.empty());
  fs::rename(exports, scene.root / "exports-moved");
  fs::create_directory_symlink(scene.victim / "locked", exports);
  give_to_attacker(exports);
  write_file(scene.victim / "locked" / temporary, "");  // root's, of the same name
  const std::map<std::string, std::string> victim = tree_state(scene.victim);
  const testing::InProcessRun next = testing::run_in(scene.board, {"--undo"});
  EXPECT_EQ(tree_state(scene.victim), victim);
  EXPECT_NE(next.out.find(fixture_text(Text::kRecoveryKept, kCp949, (exports / temporary).string())),
            std::string::npos)
      << next.out;
}

}  // namespace
}  // namespace tolmere
#endif
