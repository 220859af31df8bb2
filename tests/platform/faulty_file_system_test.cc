// The failing file system refuses each call of the seam on its own, and a
// refused call gives the failure value of its contract and does nothing.
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::Op;
using testing::TempDir;
using testing::write_file;

std::string yes_no(bool value) { return value ? "true" : "false"; }

// One call of the seam in `dir`, which holds the file "a" and the directory
// "d", shown as a short text of what it returned and did. The directory is
// opened by the host itself, so that the call shown is the only one made.
struct Case {
  // The operation to refuse, and also the name expected on the last entry of the call log.
  Op op;
  // Makes the call and turns its result into text, so calls with different return types can share
  // one table and one comparison.
  std::function<std::string(FileSystem&, Directory&, const fs::path&)> call;
  std::string done;     // as the host does it
  std::string refused;  // when the call is refused
};

// Keeps the error number in the text, so a refusal with a different error than the expected one
// does not match.
std::string refusal(const HostStatus& status) {
  return status.ok() ? std::string("ok") : "failed " + std::to_string(status.error());
}

// Has to stand before kCases, whose entries copy it: objects in one file are initialised in the
// order they are defined.
const std::string kRefused = "failed " + std::to_string(testing::refused_call().error());

const Case kCases[] = {
    {Op::kIdentity,
     [](FileSystem& files, Directory& dir, const fs::path&) {
       // Shows first that the host itself can open "a". The identity is then asked of the file the
       // faulty file system opened, so this case makes two calls on it, the open and the identity;
       // the test looks at the last one logged. "a" holds "bytes", hence the size 5.
       Opened<InputFile> file = host_file_system().open_read(dir, "a");
       if (!file) return std::string("not opened");
       // The cast holds because the test below passes a FaultyFileSystem to every case.
       testing::FaultyFileSystem& faulty = static_cast<testing::FaultyFileSystem&>(files);
       Opened<InputFile> wrapped = faulty.open_read(dir, "a");
       if (!wrapped) return std::string("not opened");
       const HostResult<FileIdentity> identity = wrapped->identity();
       return identity ? std::to_string(identity->size) : refusal(identity.status());
     },
     "5", kRefused},
    {Op::kRemove,
     [](FileSystem& files, Directory& dir, const fs::path& path) {
       const HostStatus removed = files.remove(dir, "a");
       // Asks std::filesystem rather than `files`, so the check sees the real directory and adds
       // no call to the log.
       return refusal(removed) + (fs::exists(path / "a") ? " kept" : " gone");
     },
     "ok gone", kRefused + " kept"},
    {Op::kEntryInfo,
     [](FileSystem& files, Directory& dir, const fs::path&) {
       const EntryInfo info = files.entry_info(dir, "d");
       // A refused query must answer kUnknown; any kind other than that or a directory shows as
       // "other" and matches neither expected text.
       return std::string(info.kind == EntryKind::kDirectory ? "directory"
                          : info.kind == EntryKind::kUnknown ? "unknown"
                                                             : "other");
     },
     "directory", "unknown"},
    {Op::kMakeDirectory,
     [](FileSystem& files, Directory& dir, const fs::path& path) {
       const Opened<Directory> made = files.make_directory(dir, "new", 0777);
       // Shows the handle and the directory on disk separately, so a refusal that gave no handle
       // but still made "new" would be caught.
       return std::string(made ? "opened " : "none ") + (fs::is_directory(path / "new") ? "made" : "absent");
     },
     "opened made", "none absent"},
    {Op::kOpenSubdirectory,
     [](FileSystem& files, Directory& dir, const fs::path&) {
       return std::string(files.open_subdirectory(dir, "d", LinkRule::kNone).directory ? "opened" : "none");
     },
     "opened", "none"},
    {Op::kLink,
     [](FileSystem& files, Directory& dir, const fs::path& path) {
       // "b" does not exist beforehand, so finding it afterwards means the link was really made.
       const HostStatus linked = files.link_entry(dir, "a", dir, "b");
       return refusal(linked) + (fs::exists(path / "b") ? " made" : " absent");
     },
     "ok made", kRefused + " absent"},
    {Op::kCanReplace,
     [](FileSystem& files, Directory& dir, const fs::path&) { return yes_no(files.can_replace(dir, "a")); },
     "true", "false"},
    {Op::kCurrentDirectory,
     [](FileSystem& files, Directory&, const fs::path& path) {
       const HostResult<fs::path> here = files.current_directory();
       if (!here) return std::string("none");
       // The path given to the constructor of the faulty file system has to come back as its
       // current directory.
       return std::string(*here == path ? "the board" : "elsewhere");
     },
     "the board", "none"},
    {Op::kLockBoard,
     [](FileSystem& files, Directory& dir, const fs::path&) {
       const LockResult result = files.lock_board(dir, LockMode::kHold);
       // The outcome and the lock must agree: locked with a lock, or failed without one. Any other
       // pair gives "odd", which no case expects.
       if (result.outcome == LockOutcome::kLocked && result.lock) return std::string("locked");
       if (result.outcome == LockOutcome::kFailed && !result.lock) return std::string("failed");
       return std::string("odd");
     },
     "locked", "failed"},
    {Op::kSyncFileSystem,
     [](FileSystem& files, Directory& dir, const fs::path&) { return refusal(files.sync_file_system(dir)); },
     "ok", kRefused},
    {Op::kListDirectory,
     [](FileSystem& files, Directory& dir, const fs::path&) {
       HostResult<std::vector<std::string>> names = files.list_directory(dir);
       if (!names) return std::string("none");
       // The order of a directory listing is not fixed, so the names are sorted before they are
       // joined: "a" and "d" give "a;d;".
       std::sort(names->begin(), names->end());
       std::string joined;
       for (const std::string& name : *names) joined += name + ";";
       return joined;
     },
     "a;d;", "none"},
};

TEST(FaultyFileSystem, RefusesEachCallOnItsOwn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::op_name(c.op));
    for (bool refuse : {false, true}) {
      // A fresh directory for each run, because some calls remove "a" or make new entries, and the
      // refused run must start from the same state as the plain one.
      TempDir dir;
      write_file(dir / "a", "bytes");
      fs::create_directory(dir / "d");
      std::unique_ptr<Directory> board = host_file_system().open_directory(dir.path()).handle;
      ASSERT_TRUE(board);
      FaultyFileSystem files(dir.path());
      if (refuse) files.fail_every(c.op);
      EXPECT_EQ(c.call(files, *board, dir.path()), refuse ? c.refused : c.done);
      // back() on an empty log would be undefined, so the test stops here if nothing was logged.
      ASSERT_FALSE(files.calls().empty());
      // The text of a logged call up to its first blank is the name of the operation; without a
      // blank, the whole text is. A refused call has to be logged too.
      EXPECT_EQ(files.calls().back().substr(0, files.calls().back().find(' ')), testing::op_name(c.op));
    }
  }
}

TEST(FaultyFileSystem, EveryOpHasAName) {
  std::vector<std::string> names;
  // Walks the values from kOpenDirectory to kFreeRoom, so an operation added outside these two
  // needs the bounds moved to be checked.
  for (int op = static_cast<int>(Op::kOpenDirectory); op <= static_cast<int>(Op::kFreeRoom); ++op) {
    names.emplace_back(testing::op_name(static_cast<Op>(op)));
  }
  // "?" counts as having no name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "?"), 0);
  // Sorting puts equal names side by side, where adjacent_find sees them; two operations sharing a
  // name could not be told apart in the call log.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace tolmere
