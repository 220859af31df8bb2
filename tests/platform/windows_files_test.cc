// What the Windows host keeps of a file it replaces, through a stand-in for
// the Windows calls: Wine keeps neither descriptors nor creation times, and
// renames over a read-only file that Windows refuses to replace.
#include "platform/windows_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolmere {
namespace {

// Runs copy_file_metadata and move_over against an in-memory map from path to file state, so that
// a test can set up both names, switch on a refusal and then read back what was stored under each
// name. Copying is judged by the fields of the new file, renaming also by the order of the logged
// calls. Security descriptors are opaque bytes here, compared for equality and never parsed. This
// constant is the exact pair of flags the fake takes as a request for owner and group together.
constexpr SECURITY_INFORMATION kOwnerAndGroup = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

struct FakeFile {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  std::vector<BYTE> acl;
  std::vector<BYTE> owners;  // owner and group
  std::vector<BYTE> group;   // set alone, when the owner was refused
  FILETIME created{};
  std::string content;
};

// Files by name, and Windows' refusals: replacing a read-only file, and
// whatever a test asks to refuse.
class FakeWindows final : public WindowsFileCalls {
 public:
  // The overrides look paths up with find, so an unknown name is reported as missing. The tests
  // index with [], which makes a default file on first use.
  std::map<std::wstring, FakeFile> files;
  bool refuse_owner = false;
  bool refuse_acl = false;
  bool refuse_move = false;
  // Only set_attributes and move_replacing add to this; setting security or a creation time leaves
  // no entry.
  std::vector<std::string> calls;  // what was called, in order

  std::optional<DWORD> attributes(const std::wstring& path) override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second.attributes;
  }
  std::optional<DWORD> reparse_tag(const std::wstring&) override { return std::nullopt; }
  bool set_attributes(const std::wstring& path, DWORD attributes) override {
    // Logged before the lookup, so an attempt on a missing file shows up too.
    calls.push_back("set_attributes " + std::to_string(attributes));
    auto found = files.find(path);
    if (found == files.end()) return false;
    found->second.attributes = attributes;
    return true;
  }
  std::optional<std::vector<BYTE>> security(const std::wstring& path, SECURITY_INFORMATION what) override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    // Any request but the one for the access list alone gets `owners`; the bytes in `group` are
    // never handed back.
    return what == DACL_SECURITY_INFORMATION ? found->second.acl : found->second.owners;
  }
  bool set_security(const std::wstring& path, SECURITY_INFORMATION what,
                    const std::vector<BYTE>& descriptor) override {
    auto found = files.find(path);
    if (found == files.end()) return false;
    // The flags are compared whole, not bit by bit: a request mixing the access list with the
    // owner matches no branch and fails.
    if (what == DACL_SECURITY_INFORMATION) {
      if (refuse_acl) return false;
      found->second.acl = descriptor;
    } else if (what == kOwnerAndGroup) {
      // Refuses the combined request only. Setting the group alone still succeeds, which leaves
      // room for a fallback.
      if (refuse_owner) return false;
      found->second.owners = descriptor;
    } else if (what == GROUP_SECURITY_INFORMATION) {
      // Kept apart from `owners`, so a test can tell the fallback from a full copy.
      found->second.group = descriptor;
    } else {
      return false;
    }
    return true;
  }
  std::optional<FILETIME> creation_time(const std::wstring& path) override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second.created;
  }
  bool set_creation_time(const std::wstring& path, const FILETIME& time) override {
    auto found = files.find(path);
    if (found == files.end()) return false;
    found->second.created = time;
    return true;
  }
  DWORD move_replacing(const std::wstring& from, const std::wstring& to) override {
    calls.push_back("move");
    auto source = files.find(from);
    // Checked before the target's attributes, so a refused move gives this code even over a
    // read-only file.
    if (source == files.end() || refuse_move) return ERROR_SHARING_VIOLATION;
    // Windows: ERROR_ACCESS_DENIED for a read-only target.
    if (auto target = files.find(to);
        target != files.end() && (target->second.attributes & FILE_ATTRIBUTE_READONLY)) {
      return ERROR_ACCESS_DENIED;
    }
    // Copied out first, because erasing the entry invalidates `source`. The assignment below then
    // replaces the target whole: its attributes, descriptors and creation time go with its
    // content.
    FakeFile moved = source->second;
    files.erase(source);
    files[to] = moved;
    return ERROR_SUCCESS;
  }
  DWORD open_for_delete(const std::wstring& path) override {
    return files.contains(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
};

const std::wstring kOld = L"\\\\?\\D:\\board\\index.cgi";
const std::wstring kNew = L"\\\\?\\D:\\board\\.tolmere-0123456789abcdef.tmp";

// Mixes attributes that a copy carries over with two that it does not, read-only and temporary.
// The descriptors differ in bytes and length, so one stored in the other's place would be noticed.
FakeFile old_index() {
  FakeFile file;
  file.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;
  file.acl = {1, 2, 3};
  file.owners = {4, 5};
  file.created = FILETIME{0x1234, 0x01d0};
  file.content = "old";
  return file;
}

// The old index.cgi and a fresh temporary file beside it.
FakeWindows old_and_new() {
  FakeWindows windows;
  windows.files[kOld] = old_index();
  windows.files[kNew] = FakeFile();
  return windows;
}

TEST(CopyFileMetadata, TheNewFileTakesAttributesAclOwnersAndCreationTime) {
  FakeWindows windows;
  windows.files[kOld] = old_index();
  windows.files[kNew].content = "new";
  ASSERT_TRUE(copy_file_metadata(windows, kOld, kNew));
  const FakeFile& made = windows.files[kNew];
  // Read-only comes with the rename, and a temporary-file hint not at all.
  EXPECT_EQ(made.attributes, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  EXPECT_EQ(made.acl, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(made.owners, (std::vector<BYTE>{4, 5}));
  EXPECT_EQ(made.created.dwLowDateTime, 0x1234u);
  EXPECT_EQ(made.created.dwHighDateTime, 0x01d0u);
}

TEST(CopyFileMetadata, ADescriptorTheNewFileHasAlreadyIsNotSetAgain) {
  FakeWindows windows;
  windows.files[kOld] = old_index();
  windows.files[kNew].acl = old_index().acl;
  windows.files[kNew].owners = old_index().owners;
  windows.refuse_acl = true;  // any setting of it would fail the copy
  windows.refuse_owner = true;
  ASSERT_TRUE(copy_file_metadata(windows, kOld, kNew));
  // An attempt on the owner would have been refused, and the group set alone instead; an empty
  // group shows that neither was tried.
  EXPECT_TRUE(windows.files[kNew].group.empty());
}

TEST(CopyFileMetadata, AFileOfNoKeptAttributeIsMadeNormal) {
  FakeWindows windows;
  // Read-only is not copied, so no attribute is left to set. Windows expresses that as
  // FILE_ATTRIBUTE_NORMAL, which is valid only by itself. The new file's archive bit must go too:
  // the attributes are replaced, not merged.
  windows.files[kOld].attributes = FILE_ATTRIBUTE_READONLY;
  windows.files[kNew].attributes = FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(copy_file_metadata(windows, kOld, kNew));
  EXPECT_EQ(windows.files[kNew].attributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

TEST(CopyFileMetadata, AnOwnerTheUserMayNotGiveLeavesTheGroupAlone) {
  FakeWindows windows = old_and_new();
  windows.refuse_owner = true;
  ASSERT_TRUE(copy_file_metadata(windows, kOld, kNew));
  EXPECT_TRUE(windows.files[kNew].owners.empty());
  // The fallback passes the same descriptor bytes, {4, 5}, with only the group asked for. The copy
  // still counts as a success.
  EXPECT_EQ(windows.files[kNew].group, (std::vector<BYTE>{4, 5}));
  EXPECT_EQ(windows.files[kNew].acl, (std::vector<BYTE>{1, 2, 3}));
}

// A lost access list fails the copy, unlike a refused owner.
TEST(CopyFileMetadata, FailsWhenTheAclCannotBeKeptOrTheOldFileRead) {
  FakeWindows refusing = old_and_new();
  refusing.refuse_acl = true;
  EXPECT_FALSE(copy_file_metadata(refusing, kOld, kNew));
  FakeWindows without_old;
  without_old.files[kNew] = FakeFile();
  EXPECT_FALSE(copy_file_metadata(without_old, kOld, kNew));
}

TEST(MoveOver, AReadOnlyFileIsReplacedAndTheNewOneIsReadOnly) {
  FakeWindows windows;
  windows.files[kOld] = old_index();
  windows.files[kNew].content = "new";
  // Differs from the old file's attributes, so the result shows whose were kept: the new file's
  // hidden bit plus read-only, without the old system or archive bits.
  windows.files[kNew].attributes = FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(move_over(windows, kNew, kOld));
  EXPECT_EQ(windows.files.count(kNew), 0u);
  EXPECT_EQ(windows.files[kOld].content, "new");
  EXPECT_EQ(windows.files[kOld].attributes,
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  // The attribute is cleared just before the rename, not earlier.
  const DWORD cleared = old_index().attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // With the flag values the log reads 8486 (8487 less the read-only bit, 1), the move, then 3
  // (hidden 2 plus read-only 1).
  EXPECT_EQ(windows.calls,
            (std::vector<std::string>{
                "set_attributes " + std::to_string(cleared), "move",
                "set_attributes " + std::to_string(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY)}));
}

TEST(MoveOver, AFailedRenamePutsTheReadOnlyAttributeBackAtOnce) {
  FakeWindows windows;
  windows.files[kOld] = old_index();
  windows.files[kNew].content = "new";
  windows.refuse_move = true;
  const HostStatus moved = move_over(windows, kNew, kOld);
  EXPECT_FALSE(moved);
  // The caller must get the rename's own error, although another call, the one restoring the
  // attribute, comes after it.
  EXPECT_EQ(moved.error(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(windows.files[kOld].content, "old");
  EXPECT_EQ(windows.files[kOld].attributes, old_index().attributes);
  EXPECT_EQ(windows.files[kNew].content, "new");
  ASSERT_EQ(windows.calls.size(), 3u);
  EXPECT_EQ(windows.calls[1], "move");
  // The whole old value, 8487, is put back, not the read-only bit alone.
  EXPECT_EQ(windows.calls[2], "set_attributes " + std::to_string(old_index().attributes));
}

TEST(MoveOver, AWritableOrAbsentTargetIsRenamedAlone) {
  for (bool target_exists : {true, false}) {
    FakeWindows windows;
    if (target_exists) windows.files[kOld].content = "old";
    windows.files[kNew].content = "new";
    ASSERT_TRUE(move_over(windows, kNew, kOld));
    EXPECT_EQ(windows.files[kOld].content, "new");
    // No set_attributes before or after: without a read-only target there is nothing to clear or
    // restore, and an absent target is no error.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"move"}));
  }
}

}  // namespace
}  // namespace tolmere
