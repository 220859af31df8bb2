#include "board/display_order.h"

#include <algorithm>

namespace tolmere {

DisplayOrder::DisplayOrder() : slots(std::make_unique<std::array<std::int32_t, kTableSize>>()) {}

std::int32_t find_after(const DisplayOrder& order, std::int32_t number) {
  const std::int32_t last = std::min(order.order_end, kHighestArticle);
  for (std::int32_t p = 1; p <= last; ++p) {
    if (order.at(p) == number) return p + 1;
  }
  return 1;
}

void place_in_order(DisplayOrder& order, const ArticleTable& table, std::int32_t number) {
  if (number < 1 || number > kHighestArticle || order.order_end > kHighestArticle) return;
  const std::int32_t parent = table.record(number).thread;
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
  for (std::int32_t n = 1; n <= last; ++n) place_in_order(order, table, n);
}

}  // namespace tolmere
