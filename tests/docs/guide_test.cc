// The Korean user's guide lists every console text, so that a new message
// cannot be added to the program and forgotten there; the guide the zip
// carries is the same text in the form Windows' editors read.
#include <gtest/gtest.h>

#include <optional>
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

// Every line end of `text` as CR LF.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Each guide as it is shipped: the Markdown source (the Debian package) and
// guide-ko.txt (the zip), whose lines end in CR LF.
struct ShippedGuide {
  const char* path;
  bool crlf;
};
constexpr ShippedGuide kShippedGuides[] = {{TOLMERE_GUIDE, false}, {TOLMERE_WINDOWS_GUIDE, true}};

TEST(Guide, QuotesEveryConsoleText) {
  for (const ShippedGuide& shipped : kShippedGuides) {
    SCOPED_TRACE(shipped.path);
    const std::optional<std::string> guide = testing::read_file(shipped.path);
    ASSERT_TRUE(guide.has_value()) << shipped.path;
    for (std::size_t t = 0; t < kTextCount; ++t) {
      const std::string text = guide_form(static_cast<Text>(t));
      SCOPED_TRACE(::testing::Message() << "Text value " << t << ": " << text);
      const std::vector<std::string> fragments = fixed_fragments(text);
      // Only the version line and a map line are made of their arguments alone.
      EXPECT_TRUE(!fragments.empty() || static_cast<Text>(t) == Text::kVersion ||
                  static_cast<Text>(t) == Text::kMapLine);
      for (const std::string& fragment : fragments) {
        const std::string quoted = shipped.crlf ? with_crlf(fragment) : fragment;
        EXPECT_NE(guide->find(quoted), std::string::npos)
            << shipped.path << " does not hold \"" << fragment << "\"";
      }
    }
  }
}

TEST(Guide, WindowsFormHasAByteOrderMarkAndOnlyCrLfLineEnds) {
  const std::optional<std::string> markdown = testing::read_file(TOLMERE_GUIDE);
  const std::optional<std::string> windows = testing::read_file(TOLMERE_WINDOWS_GUIDE);
  ASSERT_TRUE(markdown.has_value());
  ASSERT_TRUE(windows.has_value());
  ASSERT_TRUE(windows->starts_with("\xef\xbb\xbf"));
  std::size_t lines = 0;
  for (std::size_t i = 0; i < windows->size(); ++i) {
    if ((*windows)[i] == '\r') {
      ASSERT_TRUE(i + 1 < windows->size() && (*windows)[i + 1] == '\n') << "a CR without LF at byte " << i;
    } else if ((*windows)[i] == '\n') {
      ASSERT_TRUE(i > 0 && (*windows)[i - 1] == '\r') << "an LF without CR at byte " << i;
      ++lines;
    }
  }
  EXPECT_GT(lines, 100u);
  // Nothing else differs from the Markdown source.
  EXPECT_EQ(windows->substr(3), with_crlf(*markdown));
}

}  // namespace
}  // namespace tolmere
