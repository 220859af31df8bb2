// The export and the board survive the converter being killed at any moment:
// the export is then byte for byte either the original or the fully
// normalised file, index.cgi and count.cgi are each the old file or the
// complete new one, and a later run over the export converts as usual.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// About 20 MB of export: every body wrapped over several physical lines, the
// way the exporter cuts long fields, with Korean text in code page 949.
std::string large_export() {
  std::mt19937 random(7);
  const std::string syllables = "\xb0\xa1\xb3\xaa\xb4\xd9\xb6\xf3\xb8\xb6\xb9\xd9\xbb\xe7\xbe\xc6";
  std::string text = "conf.LastNum=2000\r\n";
  text.reserve(22'000'000);
  for (int n = 1; n <= 2000; ++n) {
    const std::string number = std::to_string(n);
    text += number + ".Thread=" + std::to_string(n > 1 && random() % 2 ? n - 1 : 0) + "\r\n";
    text += number + ".Date=2003030" + std::to_string(1 + n % 9) + "120000\r\n";
    text += number + ".Subject=%B0%A1+" + number + "\r\n";
    text += number + ".Text=";
    for (int piece = 0; piece < 140; ++piece) {
      for (int i = 0; i < 36; ++i) {
        std::size_t at = 2 * (random() % (syllables.size() / 2));
        text.push_back(syllables[at]);
        text.push_back(syllables[at + 1]);
      }
      text += "!\r\n ";
    }
    text += "end\r\n";
  }
  return text;
}

bool only_known_entries(const fs::path& dir) {
  for (const std::string& name : testing::list_dir(dir)) {
    if (name != "export.asc" && name != "data" && name != "index.cgi" && name != "count.cgi") return false;
  }
  return true;
}

// A board directory as a run finds it: the export and an earlier board.
void lay_out(const TempDir& dir, const std::string& exported) {
  testing::write_file(dir / "export.asc", exported);
  testing::lay_out_earlier_board(dir.path());
}

TEST(CrashSafety, ExportAndBoardAreWholeAfterAKillAtAnyMoment) {
  const std::string original = large_export();
  ASSERT_GT(original.size(), 20'000'000u);

  // One undisturbed run gives the normalised file, the new board and the
  // time a run takes.
  TempDir reference;
  lay_out(reference, original);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::wait_binary(testing::start_binary(reference.path(), {"export.asc"})), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  const std::string normalised = read_file(reference / "export.asc").value();
  const std::string new_index = read_file(reference / "index.cgi").value();
  const std::string new_count = read_file(reference / "count.cgi").value();
  ASSERT_NE(new_index, testing::kEarlierIndex);

  constexpr int kKills = 56;
  int original_seen = 0;
  int normalised_seen = 0;
  int new_board_seen = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    TempDir dir;
    lay_out(dir, original);
    const auto delay = whole_run * kill_number / (kKills - 6);  // the last few come after the end
    const int pid = testing::start_binary(dir.path(), {"export.asc"});
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    testing::wait_binary(pid);

    const std::string after = read_file(dir / "export.asc").value_or("<missing>");
    ASSERT_TRUE(after == original || after == normalised)
        << "kill " << kill_number << " after " << std::chrono::duration<double>(delay).count()
        << " s left an export of " << after.size() << " bytes";
    (after == original ? original_seen : normalised_seen)++;
    const std::string index = read_file(dir / "index.cgi").value_or("<missing>");
    const std::string count = read_file(dir / "count.cgi").value_or("<missing>");
    ASSERT_TRUE(index == testing::kEarlierIndex || index == new_index)
        << "kill " << kill_number << " left an index.cgi of " << index.size() << " bytes";
    ASSERT_TRUE(count == testing::kEarlierCount || count == new_count)
        << "kill " << kill_number << " left a count.cgi of " << count.size() << " bytes";
    new_board_seen += index == new_index ? 1 : 0;

    // Whatever the kill left beside the export, the next run converts it.
    if (kill_number % 15 == 0 || !only_known_entries(dir.path())) {
      ASSERT_EQ(testing::wait_binary(testing::start_binary(dir.path(), {"export.asc"})), 0);
      ASSERT_EQ(read_file(dir / "export.asc"), normalised);
    }
  }
  std::printf("kills leaving the original: %d, leaving the normalised file: %d, leaving the new board: %d\n",
              original_seen, normalised_seen, new_board_seen);
}

}  // namespace
}  // namespace tolmere
#endif
