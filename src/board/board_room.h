// How much room a new board takes on the file system that holds `data`,
// asked before anything is written, so that a disk that clearly cannot hold
// the board refuses the run instead of failing it part-way.
#ifndef TOLMERE_BOARD_BOARD_ROOM_H_
#define TOLMERE_BOARD_BOARD_ROOM_H_

#include <cstdint>

#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

enum class RoomVerdict {
  kEnough,         // as far as the host's figures tell
  kTooLittleRoom,  // fewer free bytes than the board takes at least
  kTooFewFiles,    // fewer new files left than the board makes
};

struct RoomCheck {
  RoomVerdict verdict = RoomVerdict::kEnough;
  std::uint64_t needed = 0;  // bytes or files, by the verdict
  std::uint64_t left = 0;
};

// The least the board of `table` takes: every article file that gets a name
// (a present article of a full date, 1 to 9,999), the new index.cgi and
// count.cgi, each rounded up to the file system's block size, plus
// `rewrite_bytes` (the export's rewrite, when it is on the same file
// system) rounded alike; and as many new files as articles plus three. The
// sizes are those of the lines the writer writes, counted from the table's
// fields, before the few bytes that escaping adds or takes; dates whose
// names are used up count as named.
RoomCheck check_room(const ArticleTable& table, std::uint64_t rewrite_bytes, const FreeRoom& room);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_BOARD_ROOM_H_
