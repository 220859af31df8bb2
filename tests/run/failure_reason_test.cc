// The reason that ends a failure line, from the host's own codes.
#include "run/failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/host_reason.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tolmere {
namespace {

// Turns each host error code of a table into a failed HostStatus, asks for its reason in the UTF-8
// console encoding and compares the whole text with the expected Korean wording.
constexpr ConsoleEncoding kUtf8 = ConsoleEncoding::kUtf8;

// The code is a Windows system error number or an errno value, depending on the platform built
// for, so the same number can mean different things in the two tables.
struct ReasonCase {
  int code;
  const char* words;  // as the UTF-8 console shows them
};

TEST(FailureReason, NamesTheCommonCausesInKorean) {
  const ReasonCase cases[] = {
#ifdef _WIN32
      {ERROR_DISK_FULL, "디스크 공간이 없습니다"},
      {ERROR_HANDLE_DISK_FULL, "디스크 공간이 없습니다"},
      {ERROR_ACCESS_DENIED, "권한이 없습니다"},
      {ERROR_WRITE_PROTECT, "읽기 전용 파일 시스템입니다"},
      {1295, "디스크 할당량을 넘었습니다"},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_TOO_MANY_OPEN_FILES, "열린 파일이 너무 많습니다"},
      {ERROR_FILENAME_EXCED_RANGE, "이름이 너무 깁니다"},
      {ERROR_CRC, "입출력 오류입니다"},
      {ERROR_DIRECTORY, "디렉터리가 아닙니다"},
      {ERROR_FILE_EXISTS, "같은 이름이 이미 있습니다"},
      {ERROR_SHARING_VIOLATION, "다른 프로그램이 파일을 쓰고 있습니다"},
      {ERROR_LOCK_VIOLATION, "다른 프로그램이 파일을 쓰고 있습니다"},
      {ERROR_FILE_NOT_FOUND, "파일이 없습니다"},
      {ERROR_PATH_NOT_FOUND, "파일이 없습니다"},
      {336, "디렉터리입니다"},  // ERROR_DIRECTORY_NOT_SUPPORTED
      {ERROR_BAD_FILE_TYPE, "일반 파일이 아닙니다"},
      {28, "오류 번호 28"},  // ERROR_OUT_OF_PAPER: a code of no reason of its own
#else
      {ENOSPC, "디스크 공간이 없습니다"},
      {EACCES, "권한이 없습니다"},
      {EPERM, "권한이 없습니다"},
      {EROFS, "읽기 전용 파일 시스템입니다"},
      {EDQUOT, "디스크 할당량을 넘었습니다"},
      {EMFILE, "열린 파일이 너무 많습니다"},
      {ENFILE, "열린 파일이 너무 많습니다"},
      {ENAMETOOLONG, "이름이 너무 깁니다"},
      {EIO, "입출력 오류입니다"},
      {ENOTDIR, "디렉터리가 아닙니다"},
      {EEXIST, "같은 이름이 이미 있습니다"},
      {EBUSY, "다른 프로그램이 파일을 쓰고 있습니다"},
      {ENOENT, "파일이 없습니다"},
      {EISDIR, "디렉터리입니다"},
      {ENXIO, "일반 파일이 아닙니다"},
      {EXDEV, "오류 번호 18"},
#endif
      {0, "그사이 다른 프로그램이 파일을 바꾸었습니다"},
  };
  for (const ReasonCase& c : cases) {
    EXPECT_EQ(failure_reason(HostStatus::failure(c.code), kUtf8), c.words) << c.code;
  }
}

// What the host's file system gives for an entry it does not read as a
// file is told as such on every host.
TEST(FailureReason, NamesADirectoryAndAnEntryThatIsNoFile) {
  EXPECT_EQ(failure_reason(is_directory_failure(), kUtf8), "디렉터리입니다");
  EXPECT_EQ(failure_reason(not_regular_failure(), kUtf8), "일반 파일이 아닙니다");
}

}  // namespace
}  // namespace tolmere
