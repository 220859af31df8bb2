// A run on a file system that finds names without regard to case and keeps
// them as they were first written, as NTFS does: the export keeps the name
// stored on the disk, whatever case the user typed it in.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "support/rooted_file_system.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// NTFS's names over the host's: a name finds the entry of any case, a
// rename over an entry of another case replaces it under the new spelling,
// and resolve_links answers with the stored spelling, as Windows' final
// path of an open file does.
class NtfsNames final : public testing::RootedFileSystem {
 public:
  using RootedFileSystem::RootedFileSystem;

  Opened<InputFile> open_read(Directory& dir, std::string_view name) override {
    return RootedFileSystem::open_read(dir, stored(dir.path(), name));
  }
  CreatedFile create_exclusive(Directory& dir, std::string_view name) override {
    if (stored(dir.path(), name) != name) {
      CreatedFile taken;
      taken.outcome = CreateOutcome::kNameTaken;
      return taken;
    }
    return RootedFileSystem::create_exclusive(dir, name);
  }
  HostStatus rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                         std::string_view to) override {
    const std::string old = stored(to_dir.path(), to);
    if (old != to) {
      if (HostStatus removed = RootedFileSystem::remove(to_dir, old); !removed) return removed;
    }
    return RootedFileSystem::rename_over(from_dir, stored(from_dir.path(), from), to_dir, to);
  }
  HostStatus remove(Directory& dir, std::string_view name) override {
    return RootedFileSystem::remove(dir, stored(dir.path(), name));
  }
  EntryInfo entry_info(Directory& dir, std::string_view name) override {
    return RootedFileSystem::entry_info(dir, stored(dir.path(), name));
  }
  bool can_replace(Directory& dir, std::string_view name) override {
    return RootedFileSystem::can_replace(dir, stored(dir.path(), name));
  }
  ResolvedPath resolve_links(const fs::path& p) override {
    return RootedFileSystem::resolve_links(p.parent_path() / stored(p.parent_path(), p.filename().string()));
  }

 private:
  // `name` as the directory `dir` holds it, when it holds one of any case;
  // else `name`.
  static std::string stored(const fs::path& dir, std::string_view name) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
      const std::string found = entry.path().filename().string();
      if (same_letters(found, name)) return found;
    }
    return std::string(name);
  }
};

TEST(StoredSpelling, ExportTypedInAnotherCaseKeepsItsName) {
  TempDir dir;
  write_file(dir / "Board.asc", testing::kExampleExport);
  NtfsNames files(dir.path());
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "BOARD.ASC").string()});
  EXPECT_EQ(run.status, ExitStatus::kConverted) << run.out;
  // The lock file stays on POSIX hosts and goes with the run on Windows.
  std::vector<std::string> names = testing::list_dir(dir.path());
  std::erase(names, ".tolmere.lock");
  EXPECT_EQ(names, (std::vector<std::string>{".tolmere", "Board.asc", "count.cgi", "data", "index.cgi"}));
  EXPECT_EQ(read_file(dir / "Board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(read_file(dir / "data" / "199910160000.cgi"), testing::kExampleArticle1);
}

}  // namespace
}  // namespace tolmere
