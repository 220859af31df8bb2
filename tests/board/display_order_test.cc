/*
 * Checks the order in which a board's articles are shown, by building it from reply links alone
 * and comparing whole sequences. The expected lists fit one rule: articles are placed in rising
 * number, a reply directly behind its parent if that is already placed, any other article at the
 * front. order_for turns a map of parents into such a sequence for the small examples; the tests
 * after them build full-size boards or ask find_after directly. Positions count from 1 and
 * order_end is one past the last.
 */
#include "board/display_order.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tolmere {
namespace {

// Builds the order for articles 1 to last_number with the given parents
// (absent numbers have none) and returns positions 1 to order_end - 1.
std::vector<std::int32_t> order_for(std::int32_t last_number,
                                    const std::map<std::int32_t, std::int32_t>& parents) {
  ArticleTable table;
  // Only the reply link is set. A number left out of the map is still placed, so last_number 2
  // without parents gives 2, 1.
  for (auto [number, parent] : parents) table.record(number).thread = parent;
  DisplayOrder order;
  build_display_order(order, table, last_number);
  std::vector<std::int32_t> shown;
  for (std::int32_t p = 1; p < order.order_end; ++p) shown.push_back(order.at(p));
  return shown;
}

struct OrderCase {
  const char* what;
  std::int32_t last_number;
  std::map<std::int32_t, std::int32_t> parents;
  std::vector<std::int32_t> expected;
};

// GoogleTest finds this through the namespace of OrderCase; without it a failing case would be
// printed as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class DisplayOrderExamples : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DisplayOrderExamples, ComeOutExactly) {
  EXPECT_EQ(order_for(GetParam().last_number, GetParam().parents), GetParam().expected) << GetParam().what;
}

// The second case step by step: 1, then 1 2, then 3 directly behind its parent gives 1 3 2, then 4
// behind 2 gives 1 3 2 4. So a newer reply comes before older ones to the same parent.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, DisplayOrderExamples,
    ::testing::Values(OrderCase{"1 and 2 top-level", 2, {}, {2, 1}},
                      OrderCase{"2 and 3 reply to 1, 4 to 2", 4, {{2, 1}, {3, 1}, {4, 2}}, {1, 3, 2, 4}},
                      OrderCase{"3 and 5 reply to 1, 4 to 2", 5, {{3, 1}, {5, 1}, {4, 2}}, {2, 4, 1, 5, 3}},
                      OrderCase{
                          "a chain and a late reply", 5, {{2, 1}, {3, 2}, {4, 1}, {5, 3}}, {1, 4, 2, 3, 5}},
                      OrderCase{"1 replies to the later 3", 3, {{1, 3}}, {3, 2, 1}},
                      OrderCase{"3 replies to the absent 2", 3, {{3, 2}}, {2, 3, 1}}));

// A reply to itself counts as an orphan, because 2 is not yet in the order when its parent is
// looked up.
INSTANTIATE_TEST_SUITE_P(
    Replies, DisplayOrderExamples,
    ::testing::Values(OrderCase{"reply to the last entry is appended", 3, {{3, 1}}, {2, 1, 3}},
                      OrderCase{"reply to itself goes to the front", 3, {{2, 2}}, {3, 2, 1}},
                      OrderCase{"negative parent goes to the front", 3, {{2, -5}}, {3, 2, 1}},
                      OrderCase{"parent above last_number goes to the front", 3, {{2, 40}}, {3, 2, 1}},
                      OrderCase{"parent above the table goes to the front", 2, {{2, 123456}}, {2, 1}},
                      OrderCase{
                          "replies to a front-placed orphan follow it", 4, {{2, 9}, {4, 2}}, {3, 2, 4, 1}},
                      OrderCase{"nothing to place", 0, {{1, 0}}, {}},
                      OrderCase{"negative last_number", -3, {}, {}}));

TEST(DisplayOrder, AllTopLevelBoardOfFullSizeIsNewestFirst) {
  ArticleTable table;
  DisplayOrder order;
  build_display_order(order, table, kHighestArticle);
  EXPECT_EQ(order.order_end, kTableSize);
  for (std::int32_t p = 1; p <= kHighestArticle; ++p) {
    ASSERT_EQ(order.at(p), kTableSize - p) << "position " << p;
  }
}

TEST(DisplayOrder, LastNumberAboveTheTablePlacesOnly9999) {
  ArticleTable table;
  table.record(kHighestArticle).thread = 1;  // the last article replies to the first
  DisplayOrder order;
  // By the time the last article is placed, 1 has been pushed to the end by the newer ones, so the
  // reply lands behind it in the last position.
  build_display_order(order, table, 2'000'000'000);
  EXPECT_EQ(order.order_end, kTableSize);
  EXPECT_EQ(order.at(1), kHighestArticle - 1);
  EXPECT_EQ(order.at(kHighestArticle - 1), 1);
  EXPECT_EQ(order.at(kHighestArticle), kHighestArticle);
}

TEST(DisplayOrder, DeepThreadOfFullSizeKeepsEveryNumberOnce) {
  ArticleTable table;
  for (std::int32_t n = 2; n <= kHighestArticle; ++n) table.record(n).thread = n - 1;
  DisplayOrder order;
  build_display_order(order, table, kHighestArticle);
  for (std::int32_t p = 1; p <= kHighestArticle; ++p) ASSERT_EQ(order.at(p), p);
}

TEST(FindAfter, ReturnsThePositionBehindTheEntryOrTheFront) {
  ArticleTable table;
  DisplayOrder order;
  build_display_order(order, table, 3);  // 3, 2, 1
  EXPECT_EQ(find_after(order, 3), 2);
  // Behind the last of three entries is position 4, which equals order_end; 7 is not in the order
  // and gets the front, 1.
  EXPECT_EQ(find_after(order, 1), 4);
  EXPECT_EQ(find_after(order, 7), 1);
}

}  // namespace
}  // namespace tolmere
