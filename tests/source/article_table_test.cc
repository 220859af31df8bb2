/*
 * Checks that a fresh or cleared article table holds nothing, and that fixed-size text fields cut
 * long code page 949 values without leaving half a character. The cutting rule is tested twice:
 * directly through cp949_fit, which returns how many leading bytes to keep, and through
 * FieldText::assign, whose stored result must follow the same rule.
 */
#include "source/article_table.h"

#include <gtest/gtest.h>

namespace tolmere {
namespace {

TEST(ArticleTable, StartsAllZero) {
  ArticleTable table;
  EXPECT_EQ(table.last_number, 0);
  EXPECT_EQ(table.line_count, 0);
  // Both 0 and kHighestArticle are valid arguments, so the table needs kHighestArticle + 1
  // records.
  for (std::int32_t n : {0, 1, 5000, kHighestArticle}) {
    const ArticleRecord& record = table.record(n);
    EXPECT_EQ(record.number, 0);
    EXPECT_EQ(record.thread, 0);
    EXPECT_EQ(record.access, 0);
    EXPECT_TRUE(record.subject.empty());
    EXPECT_TRUE(record.date_digits.empty());
    EXPECT_FALSE(record.text.has_value());
  }
}

TEST(ArticleTable, ClearMakesItAsNew) {
  ArticleTable table;
  table.last_number = 5;
  table.line_count = 9;
  table.record(7).subject.assign("x");
  table.record(7).text = "body";
  // Touches the last record, so a clear that stops one short fails here.
  table.record(kHighestArticle).thread = 3;
  table.clear();
  EXPECT_EQ(table.last_number, 0);
  EXPECT_EQ(table.line_count, 0);
  EXPECT_TRUE(table.record(7).subject.empty());
  EXPECT_FALSE(table.record(7).text.has_value());
  EXPECT_EQ(table.record(kHighestArticle).thread, 0);
}

TEST(FieldText, KeepsAValueThatFits) {
  FieldText<30> field;
  field.assign(std::string(29, 'x'));
  EXPECT_EQ(field.view(), std::string(29, 'x'));
  // A shorter value must replace the longer one whole, with no leftover x's behind it.
  field.assign("short");
  EXPECT_EQ(field.view(), "short");
  EXPECT_EQ(std::string(field.c_str()), "short");
}

struct FitCase {
  std::string value;
  std::size_t room;
  std::size_t kept;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FitCase's namespace.
void PrintTo(const FitCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.value) << " in " << c.room;
}

class Cp949Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Cp949Fit, NeverSplitsADoubleByteCharacter) {
  EXPECT_EQ(cp949_fit(GetParam().value, GetParam().room), GetParam().kept);
}

// In the last case the literal is split because \x41bc would be read as one hex escape. There 'a'
// takes one byte and the pair FE 41 would end at 3, past the room of 2, so 1 is kept.
INSTANTIATE_TEST_SUITE_P(Cases, Cp949Fit,
                         ::testing::Values(FitCase{"abcdef", 4, 4},       // ASCII is cut at the room
                                           FitCase{"abc\xc7\xd1", 4, 3},  // the pair would not fit whole
                                           FitCase{"ab\xc7\xd1z", 4, 4},  // the pair fits exactly
                                           FitCase{"\xc7\xd1\xb1\xdb", 3, 2},
                                           FitCase{"a\xc7\xd1\xc7", 4, 4},  // fits its room: never changed
                                           FitCase{"\x81\x41\x41\x41\x41", 2, 2},  // 0x81 leads a pair
                                           FitCase{"\xff\xc7\xd1", 2, 1},  // 0xFF is a byte of its own
                                           FitCase{"\x80\xc7\xd1", 2, 1},  // so is 0x80
                                           FitCase{"a\xfe\x41"
                                                   "bc",
                                                   2, 1}));  // pairs counted from the start

TEST(FieldText, CutsALongKoreanValueAtACharacterBoundary) {
  FieldText<50> name;
  std::string korean;
  for (int i = 0; i < 30; ++i) korean += "\xb1\xe8";  // 60 bytes
  name.assign(korean);
  // One of the 50 bytes goes to the terminator; 49 would split the 25th pair, so 24 pairs stay.
  EXPECT_EQ(name.size(), 48u);
  EXPECT_EQ(name.view(), korean.substr(0, 48));
}

}  // namespace
}  // namespace tolmere
