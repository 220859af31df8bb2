// A disk that fills up while the board is written: the run stops at the
// first file that fails, says once which file and why, and leaves the old
// board as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "board/file_naming.h"
#include "run/run.h"
#include "support/faulty_file_system.h"
#include "support/fixture_texts.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr ConsoleEncoding kCp949 = ConsoleEncoding::kCp949;

// `count` articles of one date, each with a body of `body` bytes.
std::string many_articles(int count, std::size_t body) {
  std::string last = "conf.LastNum=";
  last += std::to_string(count);
  std::vector<std::string> lines = {std::move(last)};
  for (int n = 1; n <= count; ++n) {
    std::string number = std::to_string(n);
    lines.push_back(number + ".Date=20030301120000");
    number.append(".Text=").append(body, 'b');
    lines.push_back(std::move(number));
  }
  return testing::export_bytes(lines);
}

// Every line that says a file failed.
int failure_lines(const std::string& out) {
  int lines = 0;
  for (Text text : {Text::kNotCreated, Text::kNotWritten, Text::kNotReplaced, Text::kNotRemoved,
                    Text::kNotSynced, Text::kNotRewritten, Text::kNotFlushed}) {
    lines += testing::lines_starting_as(out, text);
  }
  return lines;
}

void expect_the_earlier_board(const fs::path& dir) {
  EXPECT_EQ(testing::read_file(dir / "index.cgi"), testing::kEarlierIndex);
  EXPECT_EQ(testing::read_file(dir / "count.cgi"), testing::kEarlierCount);
  EXPECT_EQ(testing::list_dir(dir / "data"), (std::vector<std::string>{"199901010000.cgi"}));
}

TEST(DiskFull, FromTheTenthArticleWriteGivesOneLineWithTheReasonAndTheOldBoard) {
  TempDir dir;
  write_file(dir / "e.asc", many_articles(40, 100));
  testing::lay_out_earlier_board(dir.path());
  testing::FaultyFileSystem files(dir.path());
  files.fail_with(testing::no_space_code());
  int article_writes = 0;
  files.fail_when([&](testing::Op op, const fs::path& path) {
    return op == testing::Op::kWrite && path.parent_path().filename() == kDataDirName &&
           ++article_writes >= 10;
  });
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "e.asc").string()});
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(failure_lines(run.out), 1) << run.out;
  EXPECT_NE(run.out.find("] (" + testing::fixture_text(Text::kReasonNoSpace, kCp949) + ")\n"),
            std::string::npos);
  // The closing line has the whole board's figures.
  EXPECT_TRUE(run.out.ends_with(
      testing::fixture_text(Text::kBoardKept, kCp949, {40, 0, testing::board_text(dir.path())})))
      << run.out;
  expect_the_earlier_board(dir.path());
}

#ifndef _WIN32
// A small file system of its own, mounted by the test (as root), which the
// test fills to the last byte once the first article file is created: the
// host itself refuses the writes.
TEST(DiskFull, ARealFileSystemFilledDuringTheWritingPass) {
  TempDir top;
  const fs::path dir = top / "board";
  fs::create_directory(dir);
  if (::mount("tolmere-test", dir.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  write_file(dir / "e.asc", many_articles(40, 100));
  testing::lay_out_earlier_board(dir);
  testing::FaultyFileSystem files(dir);
  bool filled = false;
  files.before_create = [&](const fs::path& path) {
    if (filled || path.parent_path().filename() != kDataDirName) return;
    filled = true;
    std::FILE* filler = std::fopen((dir / ".filler").c_str(), "wb");
    if (filler == nullptr) return;
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  };
  const testing::InProcessRun run = testing::run_in_process(files, {(dir / "e.asc").string()});
  EXPECT_TRUE(filled);
  EXPECT_EQ(run.status, ExitStatus::kFailed);
  EXPECT_EQ(failure_lines(run.out), 1) << run.out;
  EXPECT_NE(run.out.find("] (" + testing::fixture_text(Text::kReasonNoSpace, kCp949) + ")\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(
      run.out.ends_with(testing::fixture_text(Text::kBoardKept, kCp949, {40, 0, testing::board_text(dir)})))
      << run.out;
  expect_the_earlier_board(dir);
  ::umount2(dir.c_str(), MNT_DETACH);
}

// A board of five posts, converted by a run of its own, on a small file
// system of its own (a tmpfs of `size`, mounted by the test as root), and
// an export of `count` articles of some 1,000 bytes each beside it.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const char* size) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = std::string("size=") + size;
    if (::mount("tolmere-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      refused_ = std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (refused_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& refused() const { return refused_; }

  // Lays out the board and the export; false when the disk cannot even hold that.
  bool lay_out(int count) {
    write_file(dir_ / "first.asc", many_articles(5, 200));
    testing::FaultyFileSystem files(dir_);
    if (testing::run_in_process(files, {(dir_ / "first.asc").string()}).status != ExitStatus::kSucceeded) {
      return false;
    }
    fs::remove(dir_ / "first.asc");
    std::string lines = many_articles(count, 1000);
    // Of another date than the first board's, so that it is no export converted before.
    for (std::size_t at = lines.find("20030301"); at != std::string::npos; at = lines.find("20030301", at)) {
      lines.replace(at, 8, "20040402");
    }
    std::FILE* out = std::fopen((dir_ / "e.asc").c_str(), "wb");
    if (out == nullptr) return false;
    const bool wrote_all = std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
    return std::fclose(out) == 0 && wrote_all;
  }

  // --check on the board, the real run, or a real run whose file system
  // reports room without end, so that it is never refused for room.
  enum class Run { kCheck, kReal, kRealUnrefused };
  ExitStatus run(Run which) {
    testing::FaultyFileSystem files(dir_);
    if (which == Run::kRealUnrefused) {
      FreeRoom endless;
      endless.block_size = 4096;
      endless.free_bytes = std::uint64_t{1} << 50;
      files.room = endless;
    }
    std::vector<std::string> arguments = {(dir_ / "e.asc").string()};
    if (which == Run::kCheck) arguments.insert(arguments.begin(), "--check");
    return testing::run_in_process(files, arguments).status;
  }

 private:
  fs::path dir_;
  std::string refused_;
};

// The largest count from 1 to `high` for which `holds` is true, where it
// holds for every count up to some count and for none above it.
int largest_holding(int high, const std::function<bool(int)>& holds) {
  int low = 0;  // holds, or nothing tried
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (holds(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

struct DiskSize {
  const char* size;
  int most_articles;  // above what the disk can hold
};

class CheckOnASmallDisk : public ::testing::TestWithParam<DiskSize> {};

// Over a bisected range of article counts: wherever --check says yes, the
// real run converts; and --check accepts all but at most one of the counts
// a run that is never refused for room completes.
TEST_P(CheckOnASmallDisk, SaysYesOnlyWhereTheRunHasRoomAndAtMostOneArticleShort) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root mounts a file system";
  TempDir top;
  int tried = 0;
  const auto on_fresh_disk = [&](int count, SmallDisk::Run which) -> std::optional<ExitStatus> {
    SmallDisk disk(top / ("board" + std::to_string(++tried)), GetParam().size);
    if (!disk.refused().empty()) return std::nullopt;
    if (!disk.lay_out(count)) return ExitStatus::kFailed;
    return disk.run(which);
  };
  {
    SmallDisk probe(top / "probe", GetParam().size);
    if (!probe.refused().empty()) GTEST_SKIP() << probe.refused();
  }
  const auto converts = [&](int count, SmallDisk::Run which) {
    return on_fresh_disk(count, which) == ExitStatus::kSucceeded;
  };
  const int most = GetParam().most_articles;
  const int checked = largest_holding(most, [&](int count) {
    const bool yes = converts(count, SmallDisk::Run::kCheck);
    // A yes is a run that has room.
    if (yes) {
      EXPECT_TRUE(converts(count, SmallDisk::Run::kReal)) << count << " articles";
    }
    return yes;
  });
  const int completed = largest_holding(most, [&](int count) {
    const bool done = converts(count, SmallDisk::Run::kRealUnrefused);
    if (!done) {
      EXPECT_FALSE(converts(count, SmallDisk::Run::kCheck)) << count << " articles";
    }
    return done;
  });
  ASSERT_GT(completed, 5);
  ASSERT_LT(completed, most);
  EXPECT_LE(checked, completed);
  EXPECT_GE(checked, completed - 1);
  EXPECT_TRUE(converts(checked, SmallDisk::Run::kReal));
  EXPECT_FALSE(converts(checked + 1, SmallDisk::Run::kCheck));
  std::printf("tmpfs of %s: --check accepts up to %d articles, a run never refused for room completes up to %d\n",
              GetParam().size, checked, completed);
  RecordProperty("checked", checked);
  RecordProperty("completed", completed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CheckOnASmallDisk,
                         ::testing::Values(DiskSize{"200k", 200}, DiskSize{"2m", 2000}),
                         [](const ::testing::TestParamInfo<DiskSize>& param) {
                           return std::string(param.param.size);
                         });
#endif

}  // namespace
}  // namespace tolmere
