// Names of the temporary files, and what a name that is already taken does.
#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::list_dir;
using testing::Op;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

bool write_new(OutputFile& out) { return out.write("new").ok(); }

// Replaces the file `name` in `dir` through `files` as a run does: its
// identity taken from the host first.
ReplaceOutcome replace_named(FileSystem& files, const fs::path& dir, std::string_view name,
                             const ContentWriter& write = write_new, TemporaryRecord* record = nullptr) {
  std::unique_ptr<Directory> opened = host_file_system().open_directory(dir).handle;
  if (!opened) return ReplaceOutcome::kFailed;
  const EntryInfo read = host_file_system().entry_info(*opened, name);
  return replace_file(files, *opened, name, read.identity, write, nullptr, record).outcome;
}

// Puts a leftover, as a killed run leaves one, at each of the first `count`
// names the replacement tries, and remembers where.
struct Leftovers {
  int count;
  std::vector<fs::path> paths;

  void operator()(const fs::path& path) {
    if (static_cast<int>(paths.size()) >= count) return;
    write_file(path, "leftover");
    paths.push_back(path);
  }
};

// Replaces the content "old" of board.asc in `dir` by "new" while `leftovers`
// take the names tried.
ReplaceOutcome replace_among(const TempDir& dir, Leftovers& leftovers) {
  write_file(dir / "board.asc", "old");
  FaultyFileSystem files(std::nullopt);
  files.before_create = std::ref(leftovers);
  return replace_named(files, dir.path(), "board.asc");
}

TEST(ReplaceFile, NameTakenByALeftoverIsSkipped) {
  TempDir dir;
  Leftovers leftovers{3, {}};
  EXPECT_EQ(replace_among(dir, leftovers), ReplaceOutcome::kReplaced);
  EXPECT_EQ(read_file(dir / "board.asc"), "new");
  ASSERT_EQ(leftovers.paths.size(), 3u);
  for (const fs::path& leftover : leftovers.paths) EXPECT_EQ(read_file(leftover), "leftover");
  EXPECT_EQ(list_dir(dir.path()).size(), 4u);
}

TEST(ReplaceFile, FailsWhenEveryNameIsTaken) {
  TempDir dir;
  Leftovers leftovers{1000, {}};
  EXPECT_EQ(replace_among(dir, leftovers), ReplaceOutcome::kFailed);
  EXPECT_EQ(read_file(dir / "board.asc"), "old");
  EXPECT_LT(leftovers.paths.size(), 1000u);
  EXPECT_EQ(list_dir(dir.path()).size(), leftovers.paths.size() + 1);
}

TEST(ReplaceFile, TemporaryFilesAreHiddenAndNeverExportsOrBoardFiles) {
  TempDir dir;
  write_file(dir / "board.asc", "old");
  std::vector<std::string> names;
  FaultyFileSystem files(std::nullopt);
  files.fail_every(Op::kRename);
  // Beside the file itself, in the directory it was opened in.
  const fs::path beside = dir.path();
  files.before_create = [&](const fs::path& path) {
    EXPECT_EQ(path.parent_path(), beside);
    names.push_back(path.filename().string());
  };
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(replace_named(files, dir.path(), "board.asc"), ReplaceOutcome::kFailed);

  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  for (const std::string& name : names) {
    EXPECT_TRUE(is_replacement_name(name)) << name;
    EXPECT_EQ(name.front(), '.');
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
  }
  EXPECT_FALSE(is_replacement_name("board.asc"));
  EXPECT_FALSE(is_replacement_name(".tolmere-0123456789abcdef.asc"));
  EXPECT_FALSE(is_replacement_name(".tolmere-0123456789ABCDEF.tmp"));
}

// Whatever takes the name while the new content is written (another file
// renamed there, a symbolic link, a directory), the name is not replaced,
// the new file goes, and what took the name stays as it is.
TEST(ReplaceFile, ReplacesTheNameOnlyWhileItStillNamesTheFileRead) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> swap;
  };
  const Case cases[] = {
      {"another file renamed there",
       [](const fs::path& dir) {
         write_file(dir / "other", "other");
         fs::rename(dir / "other", dir / "board.asc");
       }},
      {"the same file written to", [](const fs::path& dir) { write_file(dir / "board.asc", "longer old"); }},
#ifndef _WIN32
      {"a symbolic link",
       [](const fs::path& dir) {
         fs::remove(dir / "board.asc");
         fs::create_symlink(dir / "victim", dir / "board.asc");
       }},
#endif
      {"a directory",
       [](const fs::path& dir) {
         fs::remove(dir / "board.asc");
         fs::create_directory(dir / "board.asc");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "board.asc", "old");
    write_file(dir / "victim", "victim");
    const std::vector<std::string> names_before = list_dir(dir.path());
    FaultyFileSystem files(std::nullopt);
    const ContentWriter write = [&](OutputFile& out) {
      c.swap(dir.path());
      return write_new(out);
    };
    EXPECT_EQ(replace_named(files, dir.path(), "board.asc", write), ReplaceOutcome::kFailed);
    EXPECT_EQ(read_file(dir / "victim"), "victim");
    EXPECT_EQ(list_dir(dir.path()), names_before);
  }
}

// Keeps what a replacement tells its record, and answers as it is set to.
struct KeptRecord final : TemporaryRecord {
  bool makes = true;  // the answer of before_making
  bool keeps = true;  // the answer of made
  std::vector<fs::path> told;
  std::vector<bool> there_when_told;
  std::vector<fs::path> made_paths;
  std::vector<FileIdentity> made_identities;
  std::vector<std::uintmax_t> sizes_when_made;

  bool before_making(const fs::path& temporary) override {
    told.push_back(temporary);
    there_when_told.push_back(fs::exists(fs::symlink_status(temporary)));
    return makes;
  }
  bool made(const fs::path& temporary, const FileIdentity& identity) override {
    made_paths.push_back(temporary);
    made_identities.push_back(identity);
    sizes_when_made.push_back(fs::file_size(temporary));
    return keeps;
  }
};

TEST(ReplaceFile, TheRecordIsToldEachNameBeforeItsFileAndTheFileMadeRightAfter) {
  TempDir dir;
  Leftovers leftovers{2, {}};
  KeptRecord record;
  write_file(dir / "board.asc", "old");
  FaultyFileSystem files(std::nullopt);
  files.before_create = std::ref(leftovers);
  EXPECT_EQ(replace_named(files, dir.path(), "board.asc", write_new, &record), ReplaceOutcome::kReplaced);
  EXPECT_EQ(read_file(dir / "board.asc"), "new");

  // The names the leftovers took, and then the one made.
  ASSERT_EQ(record.told.size(), 3u);
  EXPECT_EQ(std::vector<fs::path>(record.told.begin(), record.told.begin() + 2), leftovers.paths);
  EXPECT_EQ(record.there_when_told, (std::vector<bool>{false, false, false}));
  ASSERT_EQ(record.made_paths, std::vector<fs::path>{record.told.back()});
  EXPECT_EQ(record.sizes_when_made, std::vector<std::uintmax_t>{0});
  // The file made is the one now in place.
  std::unique_ptr<Directory> opened = host_file_system().open_directory(dir.path()).handle;
  ASSERT_TRUE(opened);
  EXPECT_TRUE(
      same_file(host_file_system().entry_info(*opened, "board.asc").identity, record.made_identities[0]));
}

TEST(ReplaceFile, AFileTheRecordForbidsIsNeverMade) {
  TempDir dir;
  write_file(dir / "board.asc", "old");
  FaultyFileSystem files(std::nullopt);
  int creates = 0;
  files.before_create = [&creates](const fs::path&) { ++creates; };
  bool written = false;
  const ContentWriter write = [&written](OutputFile& out) {
    written = true;
    return write_new(out);
  };
  ForbidTemporaries forbidden;
  EXPECT_EQ(replace_named(files, dir.path(), "board.asc", write, &forbidden), ReplaceOutcome::kFailed);
  EXPECT_EQ(creates, 0);
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(dir / "board.asc"), "old");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"board.asc"});

  // Told once: a refused name is not followed by another.
  KeptRecord record;
  record.makes = false;
  EXPECT_EQ(replace_named(files, dir.path(), "board.asc", write, &record), ReplaceOutcome::kFailed);
  EXPECT_EQ(record.told.size(), 1u);
  EXPECT_TRUE(record.made_paths.empty());
  EXPECT_EQ(creates, 0);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"board.asc"});
}

TEST(ReplaceFile, AFileTheRecordGivesUpIsRemovedUnwritten) {
  TempDir dir;
  write_file(dir / "board.asc", "old");
  FaultyFileSystem files(std::nullopt);
  bool written = false;
  const ContentWriter write = [&written](OutputFile& out) {
    written = true;
    return write_new(out);
  };
  KeptRecord record;
  record.keeps = false;
  EXPECT_EQ(replace_named(files, dir.path(), "board.asc", write, &record), ReplaceOutcome::kFailed);
  EXPECT_EQ(record.made_paths.size(), 1u);
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(dir / "board.asc"), "old");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"board.asc"});
}

}  // namespace
}  // namespace tolmere
