// The order in which articles appear on the target board: threads newest
// first, every article followed at once by its replies, newest reply first.
#ifndef TOLMERE_BOARD_DISPLAY_ORDER_H_
#define TOLMERE_BOARD_DISPLAY_ORDER_H_

#include <array>
#include <cstdint>
#include <memory>

#include "source/article_table.h"

namespace tolmere {

// Article numbers at positions 1 to order_end - 1; position 0 is never used
// and every slot from order_end on holds 0. Holds at most 9,999 entries.
struct DisplayOrder {
  DisplayOrder();

  std::int32_t at(std::int32_t position) const { return (*slots)[static_cast<std::size_t>(position)]; }

  std::unique_ptr<std::array<std::int32_t, kTableSize>> slots;
  std::int32_t order_end = 1;
};

// The position just behind the entry `number`, or 1 (the front) when the
// number is not in the order.
std::int32_t find_after(const DisplayOrder& order, std::int32_t number);

// Inserts article `number` (1 to 9,999): at the front when its `thread` is 0
// or names no article already placed, otherwise directly behind its parent.
// A full order is left as it is.
void place_in_order(DisplayOrder& order, const ArticleTable& table, std::int32_t number);

// Places the numbers 1 to `last_number` in ascending order, but none above
// 9,999. The order must be empty.
void build_display_order(DisplayOrder& order, const ArticleTable& table, std::int32_t last_number);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_DISPLAY_ORDER_H_
