// A hostile neighbour: another user who may write the board directory acts
// on the real disk between any two calls of the seam in a whole conversion,
// in a run that first recovers a killed run from its journal, and in an undo,
// replacing a name the run uses (the board's files, .tolmere and the
// records and kept files in it) with a symbolic link to a file or a
// directory outside, a hard link to a file outside, or a directory. Whatever
// is done, nothing outside is created, changed, removed or given away, none
// of its bytes reach a file the run wrote, the board is the old one or the
// complete new one, and a run that failed says so. Run as root and as an
// ordinary user. POSIX hosts only: the attacks need links and other users.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/kept_file.h"
#include "platform/replace_file.h"
#include "run/console_texts.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/killed_run.h"
#include "support/run_helpers.h"
#include "support/test_files.h"
#include "support/tree_state.h"

namespace tolmere {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::tree_state;
using testing::write_file;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// The attacker: neither the user who converts nor root.
constexpr uid_t kAttacker = 65533;

const std::string kVictimBytes = "VICTIM-BYTES of a file outside the board\n";
const std::string kOldIndex = "<!--EOF-->\n199901010000|\n";
const std::string kOldCount = "<!--EOF-->\n41\n";
const std::string kOldArticle = "|199901010000|1999/01/01,|||||<br>|old|old|||||\n";

enum class Plant { kLinkToFile, kLinkToDirectory, kHardLink, kDirectory };
constexpr Plant kPlants[] = {Plant::kLinkToFile, Plant::kLinkToDirectory, Plant::kHardLink,
                             Plant::kDirectory};

const char* plant_name(Plant plant) {
  switch (plant) {
    case Plant::kLinkToFile:
      return "a link to a file outside";
    case Plant::kLinkToDirectory:
      return "a link to a directory outside";
    case Plant::kHardLink:
      return "a hard link to a file outside";
    case Plant::kDirectory:
      return "a directory";
  }
  return "?";
}

// The names an attacker goes for, relative to the board directory (which is
// also the export's directory). A temporary file, a kept old board file and
// the next article file are found when the attack is made.
const char* const kTargets[] = {"export.asc", "index.cgi",        "count.cgi",        "data",
                                ".tolmere.lock", ".tolmere",     ".tolmere/undo",    ".tolmere/journal",
                                "kept",          "temporary",    "next article"};

// Those that a recovery and an undo act on: the run's own records and files.
const char* const kRecordTargets[] = {".tolmere", ".tolmere/undo", ".tolmere/journal", "kept", "temporary",
                                      "index.cgi"};

// What the neighbour's victim goes through.
enum class Act {
  kConvert,  // a conversion over an old board
  kRecover,  // the same, after a run killed before its flush left its journal
  kUndo,     // an undo of a completed conversion
};


// Makes `path` the attacker's. A run by an ordinary user keeps root as its
// saved user for this alone.
void give_to_attacker(const fs::path& path) {
  const uid_t self = geteuid();
  if (self != 0 && seteuid(0) != 0) return;
  [[maybe_unused]] int ignored = lchown(path.c_str(), kAttacker, kAttacker);
  if (self != 0) ignored = seteuid(self);
}

// The attacker's side of the disk: a victim tree outside the board, and the
// act of replacing one name in the board directory.
class Neighbour {
 public:
  Neighbour(const fs::path& board, const fs::path& victim) : board_(board), victim_(victim) {}

  // Replaces what `target` names now with `plant`; false when there is
  // nothing to replace or the host refuses the attack.
  bool attack(const std::string& target, Plant plant) {
    const std::optional<fs::path> where = resolve(target);
    if (!where) return false;
    std::error_code error;
    if (fs::exists(fs::symlink_status(*where, error))) {
      fs::rename(*where, board_ / (".moved-by-neighbour-" + std::to_string(moved_++)), error);
      if (error) return false;
    }
    switch (plant) {
      case Plant::kLinkToFile:
        fs::create_symlink(victim_ / "secret", *where, error);
        break;
      case Plant::kLinkToDirectory:
        fs::create_directory_symlink(victim_ / "dir", *where, error);
        break;
      case Plant::kHardLink:
        fs::create_hard_link(victim_ / "secret", *where, error);
        break;
      case Plant::kDirectory:
        fs::create_directory(*where, error);
        break;
    }
    if (error) return false;
    // The attacker's own: a link of another user than the one who converts.
    if (plant != Plant::kHardLink) give_to_attacker(*where);
    struct stat info {};
    if (lstat(where->c_str(), &info) == 0) planted_.push_back({info.st_dev, info.st_ino});
    return true;
  }

  // True when the entry at `path` is one the attacker put somewhere: the
  // run may rename it into place in the very moment between its last look
  // and the rename, which no call can close; the attacker, who may write
  // the directory, could put it there afterwards just as well.
  bool planted(const fs::path& path) const {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    return std::find(planted_.begin(), planted_.end(), std::pair{info.st_dev, info.st_ino}) != planted_.end();
  }

 private:
  std::optional<fs::path> resolve(const std::string& target) const {
    if (target == "temporary") {
      for (const fs::path& dir : {board_, board_ / ".tolmere"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
          if (is_replacement_name(entry.path().filename().string())) return entry.path();
        }
      }
      return std::nullopt;
    }
    if (target == "kept") {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(board_ / ".tolmere", error)) {
        if (is_kept_name(entry.path().filename().string(), "index.cgi")) return entry.path();
      }
      return std::nullopt;
    }
    if (target == "next article") {
      std::error_code error;
      if (!fs::is_directory(fs::symlink_status(board_ / "data", error))) return std::nullopt;
      for (int sequence = 0; sequence < 100; ++sequence) {
        char name[32];
        std::snprintf(name, sizeof name, "19991016%04d.cgi", sequence);
        if (!fs::exists(fs::symlink_status(board_ / "data" / name, error))) return board_ / "data" / name;
      }
      return std::nullopt;
    }
    return board_ / target;
  }

  fs::path board_;
  fs::path victim_;
  std::vector<std::pair<dev_t, ino_t>> planted_;  // what was planted, by identity
  int moved_ = 0;
};

// The host's file system, with the neighbour acting just before the n-th
// call of the seam.
class HostileFileSystem final : public FileSystemWrapper {
 public:
  HostileFileSystem(const fs::path& board, std::size_t moment, std::function<void()> act)
      : FileSystemWrapper(host_file_system()), board_(board), moment_(moment), act_(std::move(act)) {}

  std::size_t calls() const { return calls_; }

  Opened<Directory> open_directory(const fs::path& p) override {
    return at_call(), target().open_directory(p);
  }
  OpenedSubdirectory open_subdirectory(Directory& d, std::string_view n, LinkRule r) override {
    return at_call(), target().open_subdirectory(d, n, r);
  }
  Opened<Directory> make_directory(Directory& d, std::string_view n, std::uint32_t m) override {
    return at_call(), target().make_directory(d, n, m);
  }
  Opened<Directory> make_own_directory(Directory& d, std::string_view n) override {
    return at_call(), target().make_own_directory(d, n);
  }
  HostResult<DirectoryKey> directory_key(Directory& d) override { return at_call(), target().directory_key(d); }
  Opened<InputFile> open_read(Directory& d, std::string_view n) override {
    return at_call(), target().open_read(d, n);
  }
  CreatedFile create_exclusive(Directory& d, std::string_view n) override {
    return at_call(), target().create_exclusive(d, n);
  }
  HostStatus rename_over(Directory& fd, std::string_view f, Directory& td, std::string_view t) override {
    return at_call(), target().rename_over(fd, f, td, t);
  }
  HostStatus link_entry(Directory& fd, std::string_view f, Directory& td, std::string_view t) override {
    return at_call(), target().link_entry(fd, f, td, t);
  }
  HostStatus remove(Directory& d, std::string_view n) override { return at_call(), target().remove(d, n); }
  EntryInfo entry_info(Directory& d, std::string_view n) override {
    return at_call(), target().entry_info(d, n);
  }
  bool can_replace(Directory& d, std::string_view n) override {
    return at_call(), target().can_replace(d, n);
  }
  HostStatus sync_directory(Directory& d) override { return at_call(), target().sync_directory(d); }
  HostStatus sync_file_system(Directory& d) override { return at_call(), target().sync_file_system(d); }
  HostResult<std::vector<std::string>> list_directory(Directory& d) override {
    return at_call(), target().list_directory(d);
  }
  LockResult lock_board(Directory& d, LockMode m) override { return at_call(), target().lock_board(d, m); }
  HostResult<fs::path> current_directory() override {
    at_call();
    return board_;
  }
  Opened<Directory> open_working_directory(const fs::path& shown) override {
    return at_call(), target().open_directory(shown);
  }
  ResolvedPath resolve_links(const fs::path& p) override { return at_call(), target().resolve_links(p); }

 private:
  void at_call() {
    if (++calls_ == moment_ && act_) act_();
  }

  fs::path board_;
  std::size_t moment_;
  std::function<void()> act_;
  std::size_t calls_ = 0;
};

struct Outcome {
  std::vector<std::string> failures;  // what went wrong, for the report
  std::size_t calls = 0;              // of the seam in the run
};

// The board's two files as they stand: the content, or "planted" for what
// the neighbour put there.
std::string board_file(const Neighbour& neighbour, const fs::path& path) {
  if (neighbour.planted(path)) return "planted";
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (!S_ISREG(info.st_mode)) return "not a file";
  return read_file(path).value_or("<unreadable>");
}

// Converts the example export over an old board (and for kRecover over
// what a killed run left there; for kUndo undoes a conversion of it), with
// the neighbour replacing `target` by `plant` before call `moment` (0:
// never), and checks every promise. Runs as whoever calls it.
Outcome convert_beside(const fs::path& root, std::size_t moment, const std::string& target, Plant plant,
                       const std::string& new_index, const std::string& new_count, Act act = Act::kConvert) {
  Outcome outcome;
  const fs::path board = root / "board";
  const fs::path victim = root / "victim";
  fs::create_directory(board);
  write_file(board / "export.asc", testing::kExampleExport);
  write_file(board / "index.cgi", kOldIndex);
  write_file(board / "count.cgi", kOldCount);
  fs::create_directory(board / "data");
  write_file(board / "data" / "199901010000.cgi", kOldArticle);
  const std::vector<std::string> conversion = {(board / "export.asc").string()};
  if (act == Act::kRecover &&
      !testing::run_killed_before(board, conversion, [](const testing::FaultyFileSystem&, testing::Op op,
                                                        const fs::path&) { return op == testing::Op::kSyncFileSystem; })) {
    outcome.failures.push_back("the run to recover was not killed");
    return outcome;
  }
  if (act == Act::kUndo && testing::run_in(board, conversion).status != ExitStatus::kSucceeded) {
    outcome.failures.push_back("the run to undo did not convert");
    return outcome;
  }
  const std::map<std::string, std::string> victim_before = tree_state(victim);

  Neighbour neighbour(board, victim);
  bool attacked = false;
  HostileFileSystem files(board, moment, [&] { attacked = neighbour.attack(target, plant); });
  const testing::InProcessRun run =
      testing::run_in_process(files, act == Act::kUndo ? std::vector<std::string>{"--undo"} : conversion);
  outcome.calls = files.calls();
  auto fail = [&](const std::string& what) { outcome.failures.push_back(what + "\n" + run.out); };

  if (tree_state(victim) != victim_before) fail("the victim tree changed");

  // No victim's bytes in a file the run wrote: every regular file in the
  // board but the victim itself (hard-linked there by the neighbour).
  struct stat secret {};
  lstat((victim / "secret").c_str(), &secret);
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_ino == secret.st_ino && info.st_dev == secret.st_dev) continue;
    if (read_file(entry.path()).value_or("").find("VICTIM-BYTES") != std::string::npos) {
      fail("victim bytes in " + entry.path().string());
    }
  }

  const std::string index = board_file(neighbour, board / "index.cgi");
  const std::string count = board_file(neighbour, board / "count.cgi");
  const bool old_board =
      (index == kOldIndex || index == "planted") && (count == kOldCount || count == "planted");
  // The new board: the undisturbed run's, or with its article files under
  // other numbers where the neighbour took a name first; every file it
  // lists is an article file of the run's own.
  bool complete = index == new_index;
  if (!complete && count == new_count && index.starts_with("<!--EOF-->\n")) {
    std::vector<std::string> stems;
    for (std::size_t at = 11; at + 14 <= index.size(); at += 14) stems.push_back(index.substr(at, 12));
    complete = 11 + 14 * stems.size() == index.size() && stems.size() * 14 + 11 == new_index.size();
    for (const std::string& stem : stems) {
      const fs::path article = board / "data" / (stem + ".cgi");
      complete = complete && board_file(neighbour, article).starts_with("|" + stem + "|");
    }
  }
  const bool new_board = (complete || index == "planted") && (count == new_count || count == "planted");
  const auto says = [&](Text text) {
    return run.out.find(testing::fixture_text_start(text, ConsoleEncoding::kCp949)) != std::string::npos;
  };
  // An undo undone leaves the old board, one refused the new.
  const bool after_success = act == Act::kUndo ? old_board : new_board;
  const bool after_refusal = act == Act::kUndo ? new_board : old_board;
  switch (run.status) {
    case ExitStatus::kSucceeded:
      if (!after_success) fail("done, but not the board it promises");
      break;
    case ExitStatus::kNotConverted:
      if (!after_refusal) fail("refused, but the board changed");
      break;
    case ExitStatus::kFailed:
      if (!says(Text::kBoardKept) && !says(Text::kBoardNotRestored) && !says(Text::kNotSynced) &&
          !says(Text::kUndoNotRecorded) && !says(Text::kUndoFailed) && !says(Text::kRecoveryIncomplete)) {
        fail("failed without saying so");
      }
      if ((says(Text::kUndoFailed) || says(Text::kRecoveryIncomplete)) && !old_board && !new_board) {
        fail("failed, and the board is no pair");
      }
      if (says(Text::kUndoNotRecorded) && !new_board) fail("no undo record, but not the new board");
      if (says(Text::kBoardKept) && !old_board && !says(Text::kNotRemoved))
        fail("kept, but not the old board");
      break;
    case ExitStatus::kUsage:
      fail("a wrong command line");
      break;
    case ExitStatus::kInterrupted:
      fail("interrupted, with no interrupt");
      break;
  }
  if (moment != 0 && !attacked) outcome.failures.clear();  // nothing was done: nothing to judge
  return outcome;
}

// Every so many moments are taken for each name and plant.
constexpr std::size_t kEvery = 3;

const char* act_name(Act act) {
  switch (act) {
    case Act::kConvert:
      return "a conversion";
    case Act::kRecover:
      return "a recovery";
    case Act::kUndo:
      return "an undo";
  }
  return "?";
}

// Sweeps the moments and names: every name and kind of plant, at a sample
// of the moments of a whole run (every third call, shifted per name and
// plant so that together they cover every call), of a conversion, and for
// the run's own records of a recovery and an undo. Returns the failures.
std::vector<std::string> sweep(const fs::path& root, std::size_t* runs) {
  // The new board, from an undisturbed run.
  TempDir clean_root;
  fs::create_directory(clean_root / "victim");
  const Outcome clean = convert_beside(clean_root.path(), 0, "", Plant::kDirectory, "", "");
  const std::string new_index = read_file(clean_root / "board" / "index.cgi").value_or("");
  const std::string new_count = read_file(clean_root / "board" / "count.cgi").value_or("");
  std::vector<std::string> failures;
  std::size_t shift = 0;
  struct Sweep {
    Act act;
    std::vector<const char*> targets;
  };
  const Sweep sweeps[] = {{Act::kConvert, {std::begin(kTargets), std::end(kTargets)}},
                          {Act::kRecover, {std::begin(kRecordTargets), std::end(kRecordTargets)}},
                          {Act::kUndo, {std::begin(kRecordTargets), std::end(kRecordTargets)}}};
  for (const Sweep& swept : sweeps) {
    // The calls of an undisturbed run of this kind.
    TempDir counted_root;
    fs::create_directory(counted_root / "victim");
    const std::size_t calls =
        convert_beside(counted_root.path(), 0, "", Plant::kDirectory, new_index, new_count, swept.act).calls;
  for (const char* target : swept.targets) {
    for (Plant plant : kPlants) {
      ++shift;
      for (std::size_t moment = 1 + shift % kEvery; moment <= calls + 1; moment += kEvery) {
        const fs::path place = root / ("run-" + std::to_string(*runs));
        fs::create_directory(place);
        fs::create_directory(place / "victim");
        fs::create_directory(place / "victim" / "dir");
        write_file(place / "victim" / "secret", kVictimBytes);
        write_file(place / "victim" / "dir" / "inside", kVictimBytes);
        fs::permissions(place / "victim" / "secret", fs::perms::owner_read | fs::perms::owner_write);
        ++*runs;
        const Outcome outcome = convert_beside(place, moment, target, plant, new_index, new_count, swept.act);
        for (const std::string& failure : outcome.failures) {
          failures.push_back(std::string(act_name(swept.act)) + ", " + target + ", " + plant_name(plant) +
                             ", before call " + std::to_string(moment) + ": " + failure);
        }
        std::error_code error;
        fs::remove_all(place, error);
      }
    }
  }
  }
  return failures;
}

TEST(HostileNeighbour, NothingOutsideTheBoardChangesWhateverIsDoneToItsNames) {
  TempDir root;
  std::size_t runs = 0;
  const std::vector<std::string> failures = sweep(root.path(), &runs);
  std::printf("hostile neighbour: %zu runs as uid %u\n", runs, static_cast<unsigned>(geteuid()));
  EXPECT_GT(runs, 100u);
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// The same with the run made by an ordinary user: the neighbour's links
// belong to a third user all the same, made with root's help kept aside.
TEST(HostileNeighbour, NothingOutsideChangesInARunByAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "the run above is already an ordinary user's";
  TempDir root;
  ASSERT_EQ(chown(root.path().c_str(), kNobody, kNogroup), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Root is kept as the saved user, for the neighbour's lchown only.
    if (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, 0) != 0 ||
        setresuid(kNobody, kNobody, 0) != 0) {
      _exit(100);
    }
    std::size_t runs = 0;
    const std::vector<std::string> failures = sweep(root.path(), &runs);
    for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
    std::printf("hostile neighbour: %zu runs as uid %u\n", runs, static_cast<unsigned>(geteuid()));
    std::fflush(nullptr);
    _exit(failures.empty() && runs > 100 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the failures above";
}

#endif

}  // namespace
}  // namespace tolmere
