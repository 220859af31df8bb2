// The Korean user's guide lists every console text, so that a new message
// cannot be added to the program and forgotten there.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "run/console_texts.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

// Stands for an argument while a text is split: a byte no text holds.
constexpr std::string_view kArgumentMark = "\x01";

// A fragment this short (a bracket, a colon) says nothing about the guide.
constexpr std::size_t kShortestFragment = 3;

// The fixed fragments of a text: the pieces between its placeholders, each
// without the line ends at its end, empty and too short pieces left out. A
// placeholder is where an argument goes in: the mark, or "%s" or "%d" written
// in the text itself.
std::vector<std::string> fixed_fragments(std::string_view text) {
  std::vector<std::string> fragments;
  auto keep = [&fragments](std::string_view piece) {
    while (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (piece.size() >= kShortestFragment) fragments.emplace_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t placeholder = 0;
    if (text.substr(i).starts_with(kArgumentMark)) {
      placeholder = kArgumentMark.size();
    } else if (text.substr(i).starts_with("%s") || text.substr(i).starts_with("%d")) {
      placeholder = 2;
    }
    if (placeholder == 0) {
      ++i;
      continue;
    }
    keep(text.substr(start, i - start));
    i += placeholder;
    start = i;
  }
  keep(text.substr(start));
  return fragments;
}

// The text as the guide quotes it: in UTF-8, with its placeholders.
std::string guide_form(Text text) { return std::string(text_template(text, ConsoleEncoding::kUtf8)); }

TEST(GuideFragments, SplitAtEveryPlaceholderAndDropLineEndsAndShortPieces) {
  struct Case {
    std::string_view text;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"Invalid parameter\n", {"Invalid parameter"}},
      {"banner\n\n", {"banner"}},
      {"file [\x01] is gone.\n", {"file [", "] is gone."}},
      {"line count : %d lines\n", {"line count : ", " lines"}},
      {"wrote %d, left %d.\n", {"wrote ", ", left "}},
      {"[%s]\n", {}},
      {"%s and %d", {" and "}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixed_fragments(c.text), c.fragments);
  }
}

TEST(Guide, QuotesEveryConsoleText) {
  const std::optional<std::string> guide = testing::read_file(TOLMERE_GUIDE);
  ASSERT_TRUE(guide.has_value()) << TOLMERE_GUIDE;
  for (std::size_t t = 0; t < kTextCount; ++t) {
    const std::string text = guide_form(static_cast<Text>(t));
    SCOPED_TRACE(::testing::Message() << "Text value " << t << ": " << text);
    const std::vector<std::string> fragments = fixed_fragments(text);
    // Only the version line is made of its arguments alone.
    EXPECT_TRUE(!fragments.empty() || static_cast<Text>(t) == Text::kVersion);
    for (const std::string& fragment : fragments) {
      EXPECT_NE(guide->find(fragment), std::string::npos)
          << "docs/guide-ko.md does not hold \"" << fragment << "\"";
    }
  }
}

}  // namespace
}  // namespace tolmere
