// The failing file system refuses each call of the seam on its own, and a
// refused call gives the failure value of its contract and does nothing.
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// "d", shown as a short text of what it returned and did.
struct Case {
  Op op;
  std::function<std::string(FileSystem&, const fs::path&)> call;
  std::string done;     // as the host does it
  std::string refused;  // when the call is refused
};

const Case kCases[] = {
    {Op::kSize,
     [](FileSystem& files, const fs::path& dir) {
       std::unique_ptr<InputFile> file = files.open_read(dir / "a");
       if (!file) return std::string("not opened");
       const std::optional<std::uint64_t> size = file->size();
       return size ? std::to_string(*size) : std::string("none");
     },
     "5", "none"},
    {Op::kRemove,
     [](FileSystem& files, const fs::path& dir) {
       const bool removed = files.remove(dir / "a");
       return yes_no(removed) + (fs::exists(dir / "a") ? " kept" : " gone");
     },
     "true gone", "false kept"},
    {Op::kEntryExists,
     [](FileSystem& files, const fs::path& dir) { return yes_no(files.entry_exists(dir / "a")); }, "true",
     "false"},
    {Op::kCreateDirectory,
     [](FileSystem& files, const fs::path& dir) {
       files.create_directory(dir / "new");
       return std::string(fs::is_directory(dir / "new") ? "made" : "absent");
     },
     "made", "absent"},
    {Op::kCurrentDirectory,
     [](FileSystem& files, const fs::path& dir) {
       const std::optional<fs::path> here = files.current_directory();
       if (!here) return std::string("none");
       return std::string(*here == dir ? "the board" : "elsewhere");
     },
     "the board", "none"},
    {Op::kEntryKind,
     [](FileSystem& files, const fs::path& dir) {
       return std::string(files.entry_kind(dir / "d") == EntryKind::kDirectory ? "directory"
                          : files.entry_kind(dir / "d") == EntryKind::kUnknown ? "unknown"
                                                                               : "other");
     },
     "directory", "unknown"},
    {Op::kSameFile,
     [](FileSystem& files, const fs::path& dir) { return yes_no(files.same_file(dir / "a", dir / "a")); },
     "true", "false"},
    {Op::kLockDirectory,
     [](FileSystem& files, const fs::path& dir) {
       const LockResult result = files.lock_directory(dir / "d");
       if (result.outcome == LockOutcome::kLocked && result.lock) return std::string("locked");
       if (result.outcome == LockOutcome::kFailed && !result.lock) return std::string("failed");
       return std::string("odd");
     },
     "locked", "failed"},
    {Op::kSyncFileSystem,
     [](FileSystem& files, const fs::path& dir) { return yes_no(files.sync_file_system(dir)); }, "true",
     "false"},
    {Op::kListDirectory,
     [](FileSystem& files, const fs::path& dir) {
       std::optional<std::vector<std::string>> names = files.list_directory(dir);
       if (!names) return std::string("none");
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
      TempDir dir;
      write_file(dir / "a", "bytes");
      fs::create_directory(dir / "d");
      FaultyFileSystem files(dir.path());
      if (refuse) files.fail_every(c.op);
      EXPECT_EQ(c.call(files, dir.path()), refuse ? c.refused : c.done);
      ASSERT_FALSE(files.calls().empty());
      EXPECT_EQ(files.calls().back().substr(0, files.calls().back().find(' ')), testing::op_name(c.op));
    }
  }
}

TEST(FaultyFileSystem, EveryOpHasAName) {
  std::vector<std::string> names;
  for (int op = static_cast<int>(Op::kOpenRead); op <= static_cast<int>(Op::kListDirectory); ++op) {
    names.emplace_back(testing::op_name(static_cast<Op>(op)));
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "?"), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace tolmere
