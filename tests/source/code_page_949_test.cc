// The converter's table of code page 949 against the host's own converter,
// on every pair of bytes: on Windows MultiByteToWideChar, the conversion the
// table was made from; elsewhere glibc's iconv, which assigns the same pairs
// but the user-defined rows.
#include <gtest/gtest.h>

#include "source/code_page_949.h"
#include "support/code_page_949.h"

namespace tolmere {
namespace {

#ifdef _WIN32
constexpr bool kHostHasUserDefinedRows = true;
#else
constexpr bool kHostHasUserDefinedRows = false;
#endif

// The two rows Windows maps to the private use area, 94 characters each.
bool user_defined(unsigned lead, unsigned trail) {
  return (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1 && trail <= 0xFE;
}

TEST(CodePage949, TableIsWhatWindowsAssigns) {
  if (!testing::host_reads_one_character(0xB0, 0xA1)) GTEST_SKIP() << "the host cannot read code page 949";
  int assigned = 0;
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const auto l = static_cast<unsigned char>(lead);
      const auto t = static_cast<unsigned char>(trail);
      const bool expected =
          testing::host_reads_one_character(l, t) || (!kHostHasUserDefinedRows && user_defined(lead, trail));
      ASSERT_EQ(cp949_assigns(l, t), expected) << std::hex << "pair " << lead << " " << trail;
      assigned += expected ? 1 : 0;
    }
  }
  // The extension's 8,822 Hangul, KS X 1001's 8,224 characters with the euro
  // and registered signs, and the 188 user-defined ones.
  EXPECT_EQ(assigned, 8822 + 8224 + 2 + 188);
}

}  // namespace
}  // namespace tolmere
