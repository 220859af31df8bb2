// Every text of the table, in both encodings, against the bytes kept in
// tests/fixtures/console-texts.*.txt: a text that is changed, deleted or
// moved to another row fails here, whatever run it belongs to. The fixtures
// hold the templates in the order of Text, each followed by a line "=====";
// a text changed on purpose is changed there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/console_texts.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

std::vector<std::string> fixture_texts(const char* name) {
  const std::string bytes = testing::read_file(std::filesystem::path(TOLMERE_FIXTURES) / name).value_or("");
  const std::string separator = "\n=====\n";
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find(separator, at);
    if (end == std::string::npos) break;
    texts.push_back(bytes.substr(at, end - at));
    at = end + separator.size();
  }
  return texts;
}

TEST(TextTable, EveryTextIsTheOneKeptInTheFixtures) {
  for (const auto& [name, encoding] : {std::pair{"console-texts.cp949.txt", ConsoleEncoding::kCp949},
                                       std::pair{"console-texts.utf8.txt", ConsoleEncoding::kUtf8}}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> expected = fixture_texts(name);
    ASSERT_EQ(expected.size(), kTextCount);
    for (std::size_t i = 0; i < kTextCount; ++i) {
      EXPECT_EQ(text_template(static_cast<Text>(i), encoding), expected[i]) << "text " << i;
    }
  }
}

}  // namespace
}  // namespace tolmere
