// Every text of the table, in both encodings, against the bytes kept in
// tests/fixtures/console-texts.*.txt: a text that is changed, deleted or
// moved to another row fails here, whatever run it belongs to. The fixtures
// hold the templates in the order of Text, each followed by a line "=====";
// a text changed on purpose is changed there too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/console_texts.h"
#include "support/fixture_texts.h"

namespace tolmere {
namespace {

TEST(TextTable, EveryTextIsTheOneKeptInTheFixtures) {
  for (const auto& [name, encoding] : {std::pair{"console-texts.cp949.txt", ConsoleEncoding::kCp949},
                                       std::pair{"console-texts.utf8.txt", ConsoleEncoding::kUtf8}}) {
    SCOPED_TRACE(name);
    const std::vector<std::string>& expected = testing::fixture_templates(encoding);
    ASSERT_EQ(expected.size(), kTextCount);
    for (std::size_t i = 0; i < kTextCount; ++i) {
      EXPECT_EQ(text_template(static_cast<Text>(i), encoding), expected[i]) << "text " << i;
    }
  }
}

}  // namespace
}  // namespace tolmere
