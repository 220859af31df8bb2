// Whole runs through the Windows host whose calls meet what Windows does
// and Wine does not: a rename over a read-only file refused, a rename over
// a file another program holds refused with ERROR_ACCESS_DENIED, and an
// export that is a symbolic link with an owner of its own. Wine as root
// renames over a read-only file, reports a held target with a sharing
// violation, and shows a Unix link to a file as the file. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/waiting_file_system.h"
#include "platform/windows_files.h"
#include "run/console_texts.h"
#include "support/fixture_texts.h"
#include "support/real_windows_calls.h"
#include "support/rooted_file_system.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The real calls, but for the renames: one over a read-only file is refused
// as Windows refuses it, and the first `held` ones over a file named
// `held_name` are refused as Windows refuses replacing a file that another
// program has open without delete sharing (an open for deleting it fails
// with a sharing violation meanwhile). The file named `denied_name` has an
// access list that refuses the running user its removal: a rename over it
// and an open for deleting it are refused with ERROR_ACCESS_DENIED. The
// files named in `links` stand as symbolic links, each owned as its
// descriptor there says.
class WindowsRenames final : public testing::RealWindowsCalls {
 public:
  std::wstring held_name;
  int held = 0;
  std::wstring denied_name;
  int refused_read_only = 0;
  std::map<std::wstring, std::vector<BYTE>> links;  // by file name: the link's owner

  std::optional<DWORD> reparse_tag(const std::wstring& path) override {
    if (links.contains(fs::path(path).filename())) return IO_REPARSE_TAG_SYMLINK;
    return real().reparse_tag(path);
  }
  std::optional<std::vector<BYTE>> security(const std::wstring& path, SECURITY_INFORMATION what) override {
    const auto link = links.find(fs::path(path).filename());
    if (link != links.end() && what == OWNER_SECURITY_INFORMATION) return link->second;
    return real().security(path, what);
  }
  DWORD move_replacing(const std::wstring& from, const std::wstring& to) override {
    if (const std::optional<DWORD> target = real().attributes(to);
        target && (*target & FILE_ATTRIBUTE_READONLY) != 0) {
      ++refused_read_only;
      return ERROR_ACCESS_DENIED;
    }
    if (held != 0 && fs::path(to).filename() == held_name) {
      if (held > 0) --held;
      return ERROR_ACCESS_DENIED;
    }
    if (!denied_name.empty() && fs::path(to).filename() == denied_name) return ERROR_ACCESS_DENIED;
    return real().move_replacing(from, to);
  }
  DWORD open_for_delete(const std::wstring& path) override {
    ++opened_for_delete;
    const fs::path name = fs::path(path).filename();
    if (held != 0 && name == held_name) return ERROR_SHARING_VIOLATION;
    if (!denied_name.empty() && name == denied_name) return ERROR_ACCESS_DENIED;
    return real().open_for_delete(path);
  }
  int opened_for_delete = 0;
};

// A board directory with the example export and an earlier board whose
// index.cgi and count.cgi are read-only.
void lay_out_read_only_board(const TempDir& dir) {
  write_file(dir / "board.asc", testing::kExampleExport);
  testing::lay_out_earlier_board(dir.path());
  for (const char* name : {"index.cgi", "count.cgi"}) {
    ASSERT_TRUE(SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
}

bool read_only(const fs::path& path) {
  return (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

// index.cgi and count.cgi made writable again, so that the directory can go.
void make_board_writable(const TempDir& dir) {
  for (const char* name : {"index.cgi", "count.cgi"}) {
    SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

struct WaitedRun {
  testing::InProcessRun run;
  std::vector<std::chrono::milliseconds> slept;
};

// Converts board.asc in `dir` through the host over `calls`, waiting out
// holders as the converter does, with waits that are only counted.
WaitedRun convert(const TempDir& dir, WindowsFileCalls& calls) {
  WaitedRun done;
  std::unique_ptr<FileSystem> host = windows_file_system(calls);
  WaitPolicy policy;
  policy.sleep = [&done](std::chrono::milliseconds delay) { done.slept.push_back(delay); };
  WaitingFileSystem waiting(*host, policy);
  testing::RootedFileSystem rooted(dir.path(), waiting);
  done.run = testing::run_in_process(rooted, {(dir / "board.asc").string()});
  return done;
}

TEST(WindowsRenames, TheStandInRefusesARenameOverAReadOnlyFile) {
  TempDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "old", "old");
  ASSERT_TRUE(SetFileAttributesW((dir / "old").c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsRenames calls;
  EXPECT_EQ(calls.move_replacing((dir / "new").native(), (dir / "old").native()),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_file(dir / "old"), "old");
  SetFileAttributesW((dir / "old").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The read-only attribute is cleared just before each rename: Windows never
// sees a rename over a read-only file, and the new files are read-only.
TEST(WindowsRenames, ReadOnlyBoardIsReplacedThoughWindowsRefusesARenameOverOne) {
  TempDir dir;
  lay_out_read_only_board(dir);
  WindowsRenames calls;
  const WaitedRun done = convert(dir, calls);
  EXPECT_EQ(done.run.status, ExitStatus::kSucceeded) << done.run.out;
  EXPECT_EQ(calls.refused_read_only, 0);
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
  EXPECT_EQ(read_file(dir / "count.cgi"), "<!--EOF-->\n0\n0\n");
  EXPECT_TRUE(read_only(dir / "index.cgi"));
  EXPECT_TRUE(read_only(dir / "count.cgi"));
  EXPECT_TRUE(done.slept.empty());
  make_board_writable(dir);
}

// A reader holds the read-only index.cgi across the rename: Windows refuses
// the rename with ERROR_ACCESS_DENIED, the attribute is back on the old file
// by the time the refusal is weighed, and still the holder is waited out.
TEST(WindowsRenames, HeldReadOnlyIndexIsWaitedOut) {
  TempDir dir;
  lay_out_read_only_board(dir);
  WindowsRenames calls;
  calls.held_name = L"index.cgi";
  calls.held = 3;
  const WaitedRun done = convert(dir, calls);
  EXPECT_EQ(done.run.status, ExitStatus::kSucceeded) << done.run.out;
  EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
  EXPECT_TRUE(read_only(dir / "index.cgi"));
  EXPECT_EQ(done.slept,
            (std::vector<std::chrono::milliseconds>{
                std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(4)}));
  make_board_writable(dir);
}

// A holder of the read-only index.cgi that never lets go: the run gives up
// after its budget, count.cgi is put back over the new read-only one, and
// the old board is there byte for byte, read-only as it was.
TEST(WindowsRenames, ReadOnlyIndexHeldForGoodLeavesTheOldBoardReadOnly) {
  TempDir dir;
  lay_out_read_only_board(dir);
  WindowsRenames calls;
  calls.held_name = L"index.cgi";
  calls.held = -1;
  const WaitedRun done = convert(dir, calls);
  EXPECT_EQ(done.run.status, ExitStatus::kFailed);
  EXPECT_TRUE(done.run.out.ends_with(testing::fixture_text(Text::kBoardKept, ConsoleEncoding::kCp949,
                                                           {2, 1, testing::board_text(dir.path())})))
      << done.run.out;
  EXPECT_EQ(read_file(dir / "index.cgi"), testing::kEarlierIndex);
  EXPECT_EQ(read_file(dir / "count.cgi"), testing::kEarlierCount);
  EXPECT_EQ(testing::list_dir(dir / "data"), std::vector<std::string>{"199901010000.cgi"});
  EXPECT_TRUE(read_only(dir / "index.cgi"));
  EXPECT_TRUE(read_only(dir / "count.cgi"));
  std::chrono::milliseconds waited{0};
  for (auto delay : done.slept) waited += delay;
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  make_board_writable(dir);
}

// A rename over index.cgi refused with ERROR_ACCESS_DENIED for good is
// waited out for its budget, and then told by one open for deleting it: a
// holder's sharing violation gives the held file's reason, an access list
// that refuses the user the reason of no permission. Either way the old
// board stays. Wine keeps no access lists, so the stand-in refuses as
// Windows would.
TEST(WindowsRenames, ARenameThatGaveUpOnAccessDeniedIsToldAHolderOrNoPermission) {
  struct Case {
    const char* what;
    bool held;
    Text reason;
  };
  const Case cases[] = {
      {"held by another program", true, Text::kReasonInUse},
      {"refused by its access list", false, Text::kReasonNoPermission},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "board.asc", testing::kExampleExport);
    testing::lay_out_earlier_board(dir.path());
    WindowsRenames calls;
    if (c.held) {
      calls.held_name = L"index.cgi";
      calls.held = -1;
    } else {
      calls.denied_name = L"index.cgi";
    }
    const WaitedRun done = convert(dir, calls);
    EXPECT_EQ(done.run.status, ExitStatus::kFailed);
    const std::string refused = testing::fixture_text(
        Text::kNotReplaced, ConsoleEncoding::kCp949,
        {path_bytes(dir / "index.cgi"), testing::fixture_text(c.reason, ConsoleEncoding::kCp949)});
    EXPECT_NE(done.run.out.find(refused), std::string::npos) << done.run.out;
    EXPECT_TRUE(done.run.out.ends_with(testing::fixture_text(Text::kBoardKept, ConsoleEncoding::kCp949,
                                                             {2, 1, testing::board_text(dir.path())})))
        << done.run.out;
    EXPECT_EQ(calls.opened_for_delete, 1);
    EXPECT_EQ(read_file(dir / "index.cgi"), testing::kEarlierIndex);
    EXPECT_EQ(read_file(dir / "count.cgi"), testing::kEarlierCount);
    std::chrono::milliseconds waited{0};
    for (auto delay : done.slept) waited += delay;
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
  }
}

// A security descriptor that holds `owner` alone.
std::vector<BYTE> owned_by(PSID owner) {
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&absolute, owner, FALSE);
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  std::vector<BYTE> relative(size);
  if (size == 0 || MakeSelfRelativeSD(&absolute, relative.data(), &size) == 0) relative.clear();
  return relative;
}

std::vector<BYTE> owned_by_well_known(WELL_KNOWN_SID_TYPE kind) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  if (CreateWellKnownSid(kind, nullptr, sid, &size) == 0) return {};
  return owned_by(sid);
}

std::vector<BYTE> owned_by_running_user() {
  HANDLE process = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process) == 0) return {};
  DWORD size = 0;
  GetTokenInformation(process, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool known = size != 0 && GetTokenInformation(process, TokenUser, user.data(), size, &size) != 0;
  CloseHandle(process);
  return known ? owned_by(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : std::vector<BYTE>{};
}

// A user of some domain who is neither the running user nor an administrator.
std::vector<BYTE> owned_by_another_user() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (AllocateAndInitializeSid(&nt, 5, SECURITY_NT_NON_UNIQUE, 1, 2, 3, 1001, 0, 0, 0, &sid) == 0) return {};
  std::vector<BYTE> descriptor = owned_by(sid);
  FreeSid(sid);
  return descriptor;
}

// The export's name is a link: followed when the running user, the
// Administrators (who own what an elevated administrator makes) or the
// system made it; another user's is refused before anything changes.
TEST(WindowsRenames, AnExportLinkIsFollowedOnlyWhenATrustedOwnerMadeIt) {
  struct Case {
    const char* name;
    std::vector<BYTE> owner;
    ExitStatus status;
  };
  const Case cases[] = {
      {"the running user's", owned_by_running_user(), ExitStatus::kSucceeded},
      {"the Administrators'", owned_by_well_known(WinBuiltinAdministratorsSid), ExitStatus::kSucceeded},
      {"the system's", owned_by_well_known(WinLocalSystemSid), ExitStatus::kSucceeded},
      {"another user's", owned_by_another_user(), ExitStatus::kNotConverted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.owner.empty());
    TempDir dir;
    write_file(dir / "board.asc", testing::kExampleExport);
    testing::lay_out_earlier_board(dir.path());
    const std::vector<std::string> before = testing::tree_of(dir.path());
    WindowsRenames calls;
    calls.links[L"board.asc"] = c.owner;
    const WaitedRun done = convert(dir, calls);
    EXPECT_EQ(done.run.status, c.status) << done.run.out;
    if (c.status == ExitStatus::kSucceeded) {
      EXPECT_EQ(read_file(dir / "index.cgi"), "<!--EOF-->\n199910160000|\n199910160001|\n");
      continue;
    }
    EXPECT_EQ(done.run.out, testing::kBanner + testing::fixture_text(Text::kExportLinkRefusedWindows,
                                                                     ConsoleEncoding::kCp949,
                                                                     (dir / "board.asc").string()));
    EXPECT_EQ(testing::tree_of(dir.path()), before);
  }
}

}  // namespace
}  // namespace tolmere
