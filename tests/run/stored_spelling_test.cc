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
class NtfsNames final : public RootedFileSystem {
 public:
  using RootedFileSystem::RootedFileSystem;

  std::unique_ptr<InputFile> open_read(const fs::path& p) override {
    return RootedFileSystem::open_read(stored(p));
  }
  CreatedFile create_exclusive(const fs::path& p) override {
    if (stored(p) != p) return CreatedFile{CreateOutcome::kNameTaken, nullptr};
    return RootedFileSystem::create_exclusive(p);
  }
  bool can_open_for_writing(const fs::path& p) override {
    return RootedFileSystem::can_open_for_writing(stored(p));
  }
  bool copy_attributes(const fs::path& like, const fs::path& p) override {
    return RootedFileSystem::copy_attributes(stored(like), stored(p));
  }
  bool rename_over(const fs::path& from, const fs::path& to) override {
    const fs::path old = stored(to);
    if (old != to && !RootedFileSystem::remove(old)) return false;
    return RootedFileSystem::rename_over(stored(from), to);
  }
  bool remove(const fs::path& p) override { return RootedFileSystem::remove(stored(p)); }
  bool entry_exists(const fs::path& p) override { return RootedFileSystem::entry_exists(stored(p)); }
  std::optional<fs::path> resolve_links(const fs::path& p) override {
    return RootedFileSystem::resolve_links(stored(p));
  }
  EntryKind entry_kind(const fs::path& p) override { return RootedFileSystem::entry_kind(stored(p)); }
  bool same_file(const fs::path& a, const fs::path& b) override {
    return RootedFileSystem::same_file(stored(a), stored(b));
  }

 private:
  // `p` with its last name as the directory holds it, when it holds one of
  // any case; else `p`.
  static fs::path stored(const fs::path& p) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(p.parent_path(), error)) {
      if (same_letters(entry.path().filename().string(), p.filename().string())) return entry.path();
    }
    return p;
  }
};

TEST(StoredSpelling, ExportTypedInAnotherCaseKeepsItsName) {
  TempDir dir;
  write_file(dir / "Board.asc", testing::kExampleExport);
  NtfsNames files(dir.path());
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "BOARD.ASC").string()});
  EXPECT_EQ(run.status, ExitStatus::kConverted) << run.out;
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{"Board.asc", "count.cgi", "data", "index.cgi"}));
  EXPECT_EQ(read_file(dir / "Board.asc"), testing::kExampleExportJoined);
  EXPECT_EQ(read_file(dir / "data" / "199910160000.cgi"), testing::kExampleArticle1);
}

}  // namespace
}  // namespace tolmere
