// What the Windows host trusts of .tolmere and its records: the owner of
// their security descriptors, the running user or the Administrators group,
// never whether others may write (folders under a drive root let every
// authenticated user write). Wine enforces no access lists and gives every
// file the running user, so the descriptors come through a stand-in for
// the host's calls, whole runs around it. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_files.h"
#include "run/console_texts.h"
#include "support/real_windows_calls.h"
#include "support/record_editor.h"
#include "support/rooted_file_system.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The real calls, but for the owner of the entries named `owned`: that is
// the well-known account `owner`.
class OwnedCalls final : public testing::RealWindowsCalls {
 public:
  std::wstring owned;
  WELL_KNOWN_SID_TYPE owner = WinWorldSid;

  std::optional<std::vector<BYTE>> security(const std::wstring& path, SECURITY_INFORMATION what) override {
    if (owned.empty() || fs::path(path).filename() != owned) return real().security(path, what);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    SECURITY_DESCRIPTOR absolute;
    if (CreateWellKnownSid(owner, nullptr, sid, &size) == 0 ||
        InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) == 0 ||
        SetSecurityDescriptorOwner(&absolute, sid, FALSE) == 0) {
      return std::nullopt;
    }
    DWORD length = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    std::vector<BYTE> descriptor(length);
    if (MakeSelfRelativeSD(&absolute, descriptor.data(), &length) == 0) return std::nullopt;
    return descriptor;
  }
};

struct Board {
  Board() {
    write_file(dir / "export.asc", testing::kExampleExport);
    write_file(dir / "another.asc", testing::export_bytes(testing::kOneArticleLines));
    testing::lay_out_earlier_board(dir.path());
  }
  testing::InProcessRun run(const std::vector<std::string>& arguments) {
    std::unique_ptr<FileSystem> host = windows_file_system(calls);
    testing::RootedFileSystem files(dir.path(), *host);
    return testing::run_in_process(files, arguments);
  }
  TempDir dir;
  OwnedCalls calls;
};

TEST(WindowsOwnRecords, TolmereIsMadeHiddenAndUsedWhileItsOwnerIsTheUserOrTheAdministrators) {
  Board board;
  ASSERT_EQ(board.run({(board.dir / "export.asc").string()}).status, ExitStatus::kSucceeded);
  const DWORD attributes = GetFileAttributesW((board.dir / ".tolmere").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  // What an elevated administrator made is the Administrators group's.
  board.calls.owned = L".tolmere";
  board.calls.owner = WinBuiltinAdministratorsSid;
  EXPECT_EQ(board.run({"--undo"}).status, ExitStatus::kSucceeded);
}

TEST(WindowsOwnRecords, TolmereOrARecordOfAnotherOwnerIsRefusedAndNothingChanges) {
  for (const wchar_t* owned : {L".tolmere", L"undo"}) {
    for (const WELL_KNOWN_SID_TYPE owner : {WinWorldSid, WinBuiltinUsersSid}) {
      SCOPED_TRACE(fs::path(owned).string());
      Board board;
      ASSERT_EQ(board.run({(board.dir / "export.asc").string()}).status, ExitStatus::kSucceeded);
      board.calls.owned = owned;
      board.calls.owner = owner;
      const std::vector<std::string> before = testing::tree_of(board.dir.path());
      for (const std::vector<std::string>& arguments :
           {std::vector<std::string>{(board.dir / "another.asc").string()}, {"--undo"}, {"--check", "--undo"}}) {
        const testing::InProcessRun run = board.run(arguments);
        EXPECT_EQ(run.status, ExitStatus::kNotConverted) << run.out;
        EXPECT_EQ(testing::lines_starting_as(run.out, Text::kHiddenNotOurs), 1) << run.out;
        EXPECT_EQ(testing::tree_of(board.dir.path()), before);
      }
    }
  }
}

// A name that is not plain on Windows, a backslash or a drive's, makes the
// record corrupt there as on POSIX hosts.
TEST(WindowsOwnRecords, ARecordNamingWhatIsNoPlainNameIsNeverActedOn) {
  for (const std::string name : {"C:\\Windows\\win.ini", "..\\.tolmere-0123456789abcdef.tmp"}) {
    SCOPED_TRACE(name);
    Board board;
    ASSERT_EQ(board.run({(board.dir / "export.asc").string()}).status, ExitStatus::kSucceeded);
    const fs::path undo = board.dir / ".tolmere" / "undo";
    write_file(undo, testing::edited_record(read_file(undo).value(), testing::kept_index_named(name)));
    const std::vector<std::string> before = testing::tree_of(board.dir.path());
    const testing::InProcessRun run = board.run({"--undo"});
    EXPECT_EQ(run.status, ExitStatus::kNotConverted) << run.out;
    EXPECT_EQ(testing::lines_starting_as(run.out, Text::kUndoUnreadable), 1) << run.out;
    EXPECT_EQ(testing::tree_of(board.dir.path()), before);
  }
}

}  // namespace
}  // namespace tolmere
