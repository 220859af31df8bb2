#include "platform/dry_run_file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::TempDir;

// A removal or a rename of a real entry is pretended: the dry run's queries
// see it done, the host's entries stay as they were.
TEST(DryRunFileSystem, RemovedAndRenamedRealEntriesArePretendedAndTheHostUntouched) {
  TempDir dir;
  testing::write_file(dir / "gone.cgi", "gone");
  testing::write_file(dir / "moved.tmp", "moved");
  testing::write_file(dir / "target.cgi", "old");
  DryRunFileSystem dry(host_file_system());
  std::unique_ptr<Directory> opened = dry.open_directory(dir.path()).handle;
  ASSERT_TRUE(opened);
  const EntryInfo moved = dry.entry_info(*opened, "moved.tmp");

  ASSERT_TRUE(dry.remove(*opened, "gone.cgi").ok());
  ASSERT_TRUE(dry.rename_over(*opened, "moved.tmp", *opened, "target.cgi").ok());

  EXPECT_EQ(dry.entry_info(*opened, "gone.cgi").kind, EntryKind::kNone);
  EXPECT_FALSE(dry.open_read(*opened, "gone.cgi"));
  EXPECT_EQ(dry.entry_info(*opened, "moved.tmp").kind, EntryKind::kNone);
  const EntryInfo target = dry.entry_info(*opened, "target.cgi");
  EXPECT_EQ(target.kind, EntryKind::kRegular);
  EXPECT_TRUE(same_file(target.identity, moved.identity));
  EXPECT_EQ(*dry.list_directory(*opened), std::vector<std::string>{"target.cgi"});
  // A name removed can be created again, and is pretended too.
  EXPECT_EQ(dry.create_exclusive(*opened, "gone.cgi").outcome, CreateOutcome::kCreated);

  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"gone.cgi", "moved.tmp", "target.cgi"}));
  EXPECT_EQ(read_file(dir / "gone.cgi"), "gone");
  EXPECT_EQ(read_file(dir / "target.cgi"), "old");
}

}  // namespace
}  // namespace tolmere
