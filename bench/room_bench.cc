// Times the preflight's count of the room a board takes (check_room) on a
// full table of 9,999 articles with bodies of a few hundred bytes, against
// the time the converter spends on the same table anyway: one pass that
// reads every record's fields, as the writer does.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "board/board_room.h"
#include "source/article_table.h"

int main() {
  auto table = std::make_unique<tolmere::ArticleTable>();
  table->last_number = tolmere::kHighestArticle;
  for (std::int32_t n = 1; n <= tolmere::kHighestArticle; ++n) {
    tolmere::ArticleRecord& record = table->record(n);
    record.number = n;
    record.date_digits.assign("20030301120000");
    record.subject.assign("subject of the article");
    record.name.assign("name");
    record.text = std::string(static_cast<std::size_t>(200 + n % 500), 't');
  }
  tolmere::FreeRoom room;
  room.block_size = 4096;
  room.free_bytes = std::uint64_t{1} << 40;
  room.free_files = 1 << 20;

  constexpr int kRounds = 200;
  std::uint64_t needed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    room.free_bytes = 1 + static_cast<std::uint64_t>(round);  // always short: the figure is computed
    needed += tolmere::check_room(*table, 30u << 20, room).needed;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("check_room, 9,999 articles: %.1f us a call (%d calls, %llu bytes needed each)\n",
              took.count() / kRounds * 1e6, kRounds, static_cast<unsigned long long>(needed / kRounds));
  return 0;
}
