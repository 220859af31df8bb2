#include "board/board_room.h"

#include <algorithm>

#include "board/board_files.h"
#include "board/file_naming.h"

namespace tolmere {
namespace {

// An article line's own bytes beside its fields: twelve separators, the
// closing "||\n" and the fixed "<br>" field.
constexpr std::uint64_t kArticleLineFrame = 1 + 11 + 3 + 4;
// An index line: the stem and "|\n".
constexpr std::uint64_t kIndexLine = kStemLength + 2;

std::uint64_t rounded(std::uint64_t bytes, std::uint64_t block) {
  if (block <= 1) return bytes;
  return (bytes + block - 1) / block * block;
}

std::uint64_t decimal_digits(std::int32_t value) {
  std::uint64_t digits = value < 0 ? 2 : 1;
  for (std::int64_t rest = value < 0 ? -static_cast<std::int64_t>(value) : value; rest >= 10; rest /= 10) {
    ++digits;
  }
  return digits;
}

std::uint64_t article_line_bytes(const ArticleRecord& record) {
  return kArticleLineFrame + kStemLength + record.date_text.size() + record.ip.size() + record.domain.size() +
         record.name.size() + record.email.size() + record.subject.size() +
         (record.text ? record.text->size() : 0) + record.filename.size();
}

}  // namespace

RoomCheck check_room(const ArticleTable& table, std::uint64_t rewrite_bytes, const FreeRoom& room) {
  const std::uint64_t block = room.block_size;
  std::uint64_t bytes = 0;
  std::uint64_t articles = 0;
  std::uint64_t index = kMarkerLine.size();
  std::uint64_t count = kMarkerLine.size();
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t number = 1; number <= last; ++number) {
    if (!writes_a_file(table, number)) continue;
    const ArticleRecord& record = table.record(number);
    ++articles;
    bytes += rounded(article_line_bytes(record), block);
    index += kIndexLine;
    count += decimal_digits(record.access) + 1;
  }
  bytes += rounded(index, block) + rounded(count, block) + rounded(rewrite_bytes, block);

  RoomCheck check;
  const std::uint64_t files = articles + 3;
  if (room.free_files && *room.free_files < files) {
    check.verdict = RoomVerdict::kTooFewFiles;
    check.needed = files;
    check.left = *room.free_files;
  } else if (room.free_bytes < bytes) {
    check.verdict = RoomVerdict::kTooLittleRoom;
    check.needed = bytes;
    check.left = room.free_bytes;
  }
  return check;
}

}  // namespace tolmere
