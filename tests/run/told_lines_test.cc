// Lines that only some runs print, compared with the bytes a user sees in a
// code page 949 console, written out here rather than taken from the
// program's own text table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/exit_status.h"
#include "support/faulty_file_system.h"
#include "support/rooted_file_system.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;
using testing::write_file;

const std::string kBanner = "Tolmere 1.2 for Pellista 1.175 - programming by Rundle\n\n";
// 총 데이타 라인수 : 2 줄
const std::string kTwoLines = "\xc3\xd1 \xb5\xa5\xc0\xcc\xc5\xb8 \xb6\xf3\xc0\xce\xbc\xf6 : 2 \xc1\xd9\n";

// 마지막 자료 번호 : N No
std::string last_number(const std::string& n) {
  return "\xb8\xb6\xc1\xf6\xb8\xb7 \xc0\xda\xb7\xe1 \xb9\xf8\xc8\xa3 : " + n + " No\n";
}

// 변환을 마쳤습니다: 자료 W개를 썼고, 변환하지 못한 번호는 N개입니다. 그중 쓸 수 있는
// 날짜가 없는 자료는 0개입니다. 게시판 디렉터리: [D]
std::string converted(const std::string& written, const std::string& not_converted, const TempDir& dir) {
  return "\xba\xaf\xc8\xaf\xc0\xbb \xb8\xb6\xc3\xc6\xbd\xc0\xb4\xcf\xb4\xd9: \xc0\xda\xb7\xe1 " + written +
         "\xb0\xb3\xb8\xa6 \xbd\xe8\xb0\xed, \xba\xaf\xc8\xaf\xc7\xcf\xc1\xf6 \xb8\xf8\xc7\xd1 \xb9\xf8\xc8\xa3"
         "\xb4\xc2 " +
         not_converted +
         "\xb0\xb3\xc0\xd4\xb4\xcf\xb4\xd9. \xb1\xd7\xc1\xdf \xbe\xb5 \xbc\xf6 \xc0\xd6\xb4\xc2 \xb3\xaf\xc2\xa5"
         "\xb0\xa1 \xbe\xf8\xb4\xc2 \xc0\xda\xb7\xe1\xb4\xc2 0\xb0\xb3\xc0\xd4\xb4\xcf\xb4\xd9. \xb0\xd4\xbd\xc3"
         "\xc6\xc7 \xb5\xf0\xb7\xba\xc5\xcd\xb8\xae: [" +
         testing::board_text(dir.path()) + "]\n";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The export is rewritten, but the flush of its directory fails: the run
// says so and converts the board as usual.
TEST(ToldLines, RewrittenExportNotConfirmedOnTheDisk) {
  TempDir dir;
  const std::string source = (dir / "b.asc").string();
  write_file(source, "conf.LastNum=1\r\n1.Date=20030301\r\n");
  FaultyFileSystem files(dir.path());
  int directory_syncs = 0;
  files.fail_when([&](testing::Op op, const std::filesystem::path&) {
    return op == testing::Op::kSyncDirectory && ++directory_syncs == 1;
  });
  const testing::InProcessRun run = testing::run_in_process(files, {source});
  EXPECT_EQ(run.status, ExitStatus::kSucceeded);
  // 크레이지 데이타 파일을 다시 썼지만 디스크에 기록되었는지 확인할 수 없습니다: [..] (입출력 오류입니다)
  const std::string not_confirmed =
      "\xc5\xa9\xb7\xb9\xc0\xcc\xc1\xf6 \xb5\xa5\xc0\xcc\xc5\xb8 \xc6\xc4\xc0\xcf\xc0\xbb \xb4\xd9\xbd\xc3 \xbd\xe8\xc1\xf6\xb8\xb8 "
      "\xb5\xf0\xbd\xba\xc5\xa9\xbf\xa1 \xb1\xe2\xb7\xcf\xb5\xc7\xbe\xfa\xb4\xc2\xc1\xf6 \xc8\xae\xc0\xce\xc7\xd2 \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9: [" +
      source +
      "] (\xc0\xd4\xc3\xe2\xb7\xc2 \xbf\xc0\xb7\xf9\xc0\xd4\xb4\xcf\xb4\xd9)\n";  // (입출력 오류입니다)
  EXPECT_EQ(run.out, kBanner + not_confirmed + kTwoLines + last_number("1") + converted("1", "0", dir));
  EXPECT_EQ(testing::read_file(source), "conf.LastNum=1\r\n1.Date=20030301");
}

// A last article number above 9,999: one line says that the articles past
// 9,999 cannot be converted, right after the summary, and the closing line
// counts them among the numbers not converted (9,998 absent, then 10,000 and
// 10,001). A last number of exactly 9,999 is within the table: no such line.
TEST(ToldLines, LastNumberAroundTheLimit) {
  // 마지막 자료 번호 10001 No: 9999번 초과 자료는 변환할 수 없습니다.
  const std::string above =
      "\xb8\xb6\xc1\xf6\xb8\xb7 \xc0\xda\xb7\xe1 \xb9\xf8\xc8\xa3 10001 No: 9999\xb9\xf8 \xc3\xca\xb0\xfa "
      "\xc0\xda\xb7\xe1\xb4\xc2 \xba\xaf\xc8\xaf\xc7\xd2 \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.\n";
  struct Case {
    std::string last;
    std::string limit_line;
    std::string not_converted;
  };
  for (const Case& c : {Case{"10001", above, "10000"}, Case{"9999", "", "9998"}}) {
    SCOPED_TRACE("last number " + c.last);
    TempDir dir;
    const std::string source = (dir / "b.asc").string();
    write_file(source, "conf.LastNum=" + c.last + "\r\n1.Date=20030301\r\n");
    testing::RootedFileSystem files(dir.path());
    const testing::InProcessRun run = testing::run_in_process(files, {source});
    EXPECT_EQ(run.status, ExitStatus::kSucceeded);
    const std::string start = kBanner + kTwoLines + last_number(c.last) + c.limit_line;
    EXPECT_EQ(run.out.substr(0, start.size()), start);
    // ...9999번 초과...
    EXPECT_EQ(occurrences(run.out, "9999\xb9\xf8 \xc3\xca\xb0\xfa"), c.limit_line.empty() ? 0u : 1u);
    // 삭제된 자료번호:2 - 삭제된 자료이기때문에 변환할수 없습니다.
    EXPECT_EQ(occurrences(run.out, "\xbb\xe8\xc1\xa6\xb5\xc8 \xc0\xda\xb7\xe1\xb9\xf8\xc8\xa3:"), 9998u);
    EXPECT_TRUE(run.out.ends_with(converted("1", c.not_converted, dir)))
        << run.out.substr(run.out.size() - 200);
  }
}

}  // namespace
}  // namespace tolmere
