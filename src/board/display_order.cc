/*
 * Builds one flat list of article numbers by inserting them one at a time. build_display_order
 * feeds the numbers in upwards; place_in_order gets the position from find_after, shifts the tail
 * up one slot and moves order_end on.
 */
#include "board/display_order.h"

#include <algorithm>

namespace tolmere {

DisplayOrder::DisplayOrder() : slots(std::make_unique<std::array<std::int32_t, kTableSize>>()) {}

std::int32_t find_after(const DisplayOrder& order, std::int32_t number) {
  // Positions 1 to order_end; the slot at order_end holds 0 and never
  // matches, and there is no slot past the last one.
  const std::int32_t last = std::min(order.order_end, kHighestArticle);
  const std::int32_t* first = order.slots->data() + 1;
  const std::int32_t* end = order.slots->data() + last + 1;
  const std::int32_t* found = std::find(first, end, number);
  return found == end ? 1 : static_cast<std::int32_t>(found - order.slots->data()) + 1;
}

void place_in_order(DisplayOrder& order, const ArticleTable& table, std::int32_t number) {
  if (number < 1 || number > kHighestArticle || order.order_end > kHighestArticle) return;
  const std::int32_t parent = table.record(number).thread;
  // With threads 0, 1, 0, 1 for articles 1 to 4 the list grows as 1, then 1 2, then 3 1 2, then 3
  // 1 4 2: article 4 goes to position 2 + 1 = 3, behind its parent.
  const std::int32_t insert_at = parent == 0 ? 1 : find_after(order, parent);
  auto& slots = *order.slots;
  auto first = slots.begin() + insert_at;
  auto end = slots.begin() + order.order_end;
  std::move_backward(first, end, end + 1);
  *first = number;
  ++order.order_end;
}

void build_display_order(DisplayOrder& order, const ArticleTable& table, std::int32_t last_number) {
  const std::int32_t last = std::min(last_number, kHighestArticle);
  // Ascending, so that a parent with a lower number is already placed when its reply looks for it.
  for (std::int32_t n = 1; n <= last; ++n) place_in_order(order, table, n);
}

}  // namespace tolmere
