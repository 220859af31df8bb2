// The guide the zip carries as a web page, guide-ko.html: a whole HTML
// document in UTF-8 that says so, holding every heading and every table of
// the Markdown source as HTML headings and tables, with an id for every link
// of its table of contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "source/decoding.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

struct Heading {
  int level = 0;
  std::string text;
  bool operator==(const Heading&) const = default;
};

struct Table {
  std::vector<std::string> header;  // the text of each cell of the first row
  std::size_t rows = 0;             // the first row included
  bool operator==(const Table&) const = default;
};

void PrintTo(const Heading& h, std::ostream* os) { *os << "h" << h.level << " " << h.text; }
void PrintTo(const Table& t, std::ostream* os) {
  *os << t.rows << " rows:";
  for (const std::string& cell : t.header) *os << " [" << cell << "]";
}

// What a reader finds of a guide: its headings and tables, in order.
struct Outline {
  std::vector<Heading> headings;
  std::vector<Table> tables;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Markdown's inline text as it reads: without the backticks of code.
std::string markdown_text(std::string_view text) {
  std::string out;
  for (char c : trimmed(text)) {
    if (c != '`') out += c;
  }
  return out;
}

// The cells of a table row "| a | b |".
std::vector<std::string> row_cells(std::string_view row) {
  row = trimmed(row);
  if (row.starts_with('|')) row.remove_prefix(1);
  if (row.ends_with('|')) row.remove_suffix(1);
  std::vector<std::string> cells;
  for (std::size_t at = 0;;) {
    const std::size_t bar = row.find('|', at);
    cells.push_back(markdown_text(row.substr(at, bar == std::string_view::npos ? row.npos : bar - at)));
    if (bar == std::string_view::npos) return cells;
    at = bar + 1;
  }
}

// The row under a table's first one: bars, dashes, colons and blanks only.
bool delimiter_row(std::string_view line) {
  line = trimmed(line);
  return line.starts_with('|') && line.find('-') != line.npos && line.find_first_not_of("|-: ") == line.npos;
}

// The headings ("#" to "######" at a line's start) and the tables (a row of
// cells over a delimiter row, anywhere in a list item too) of a Markdown
// text, none in a fenced code block.
Outline markdown_outline(std::string_view markdown) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < markdown.size();) {
    const std::size_t end = markdown.find('\n', at);
    lines.push_back(markdown.substr(at, end == markdown.npos ? markdown.npos : end - at));
    at = end == markdown.npos ? markdown.size() : end + 1;
  }
  Outline outline;
  bool in_fence = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (trimmed(line).starts_with("```") || trimmed(line).starts_with("~~~")) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
      outline.headings.push_back({static_cast<int>(hashes), markdown_text(line.substr(hashes + 1))});
    } else if (trimmed(line).starts_with('|') && i + 1 < lines.size() && delimiter_row(lines[i + 1])) {
      Table table{row_cells(line), 1};
      for (i += 2; i < lines.size() && trimmed(lines[i]).starts_with('|'); ++i) ++table.rows;
      --i;
      outline.tables.push_back(table);
    }
  }
  return outline;
}

// HTML's text as it reads: no tags, the entities decoded.
std::string html_text(std::string_view html) {
  std::string text;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      i = html.find('>', i);
      if (i == html.npos) break;
      continue;
    }
    bool entity = false;
    for (const auto& [name, c] :
         {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}}) {
      if (html.substr(i).starts_with(name)) {
        text += c;
        i += std::string_view(name).size() - 1;
        entity = true;
        break;
      }
    }
    if (!entity) text += html[i];
  }
  return std::string(trimmed(text));
}

// The content of every element of the tag `name` in `html`, in order.
std::vector<std::string_view> elements(std::string_view html, std::string_view name) {
  const std::string open = std::string("<").append(name);
  const std::string close = std::string("</").append(name).append(">");
  std::vector<std::string_view> found;
  for (std::size_t at = html.find(open); at != html.npos; at = html.find(open, at)) {
    const std::size_t after = at + open.size();
    if (after >= html.size() || (html[after] != '>' && html[after] != ' ')) {
      at = after;
      continue;
    }
    const std::size_t start = html.find('>', after) + 1;
    const std::size_t end = html.find(close, start);
    if (end == html.npos) break;
    found.push_back(html.substr(start, end - start));
    at = end + close.size();
  }
  return found;
}

// The headings <h1> to <h6> and the tables of an HTML text.
Outline html_outline(std::string_view html) {
  Outline outline;
  for (std::size_t at = html.find("<h"); at != html.npos; at = html.find("<h", at + 1)) {
    const char level = at + 2 < html.size() ? html[at + 2] : '\0';
    if (level < '1' || level > '6' || (html[at + 3] != '>' && html[at + 3] != ' ')) continue;
    const std::size_t start = html.find('>', at) + 1;
    const std::size_t end = html.find(std::string("</h") + level + ">", start);
    // A heading without its end is one without its text.
    outline.headings.push_back(
        {level - '0', end == html.npos ? "" : html_text(html.substr(start, end - start))});
  }
  for (std::string_view table : elements(html, "table")) {
    const std::vector<std::string_view> rows = elements(table, "tr");
    Table found{{}, rows.size()};
    if (!rows.empty()) {
      for (std::string_view cell : elements(rows.front(), "th")) found.header.push_back(html_text(cell));
    }
    outline.tables.push_back(found);
  }
  return outline;
}

// `fragment` with its "%hh" escapes undone, as a browser matches it to an id.
std::string percent_decoded(std::string_view fragment) {
  std::string out;
  for (std::size_t i = 0; i < fragment.size(); ++i) {
    if (fragment[i] == '%' && i + 2 < fragment.size()) {
      out += hex_pair(fragment[i + 1], fragment[i + 2]);
      i += 2;
    } else {
      out += fragment[i];
    }
  }
  return out;
}

// Every value of the attribute `name` in `html`.
std::vector<std::string> attribute_values(std::string_view html, std::string_view name) {
  const std::string key = std::string(" ").append(name).append("=\"");
  std::vector<std::string> values;
  for (std::size_t at = html.find(key); at != html.npos; at = html.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    values.emplace_back(html.substr(start, html.find('"', start) - start));
  }
  return values;
}

class HtmlGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(TOLMERE_HTML_GUIDE).empty())
      GTEST_SKIP() << "no cmark-gfm in this build, no HTML guide";
    markdown = testing::read_file(TOLMERE_GUIDE).value_or("");
    html = testing::read_file(TOLMERE_HTML_GUIDE).value_or("");
    ASSERT_FALSE(markdown.empty());
    ASSERT_FALSE(html.empty()) << TOLMERE_HTML_GUIDE;
  }

  std::string markdown;
  std::string html;
};

TEST_F(HtmlGuide, HoldsEveryHeadingAndTableOfTheMarkdown) {
  const Outline source = markdown_outline(markdown);
  const Outline page = html_outline(html);
  // The guide's twelve chapters and the three tables it has today, at least.
  EXPECT_GE(std::count_if(source.headings.begin(), source.headings.end(),
                          [](const Heading& h) { return h.level == 2; }),
            12);
  EXPECT_GE(source.tables.size(), 3u);
  EXPECT_EQ(page.headings, source.headings);
  EXPECT_EQ(page.tables, source.tables);
}

TEST_F(HtmlGuide, IsAWholeDocumentInUtf8ThatDeclaresIt) {
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n")) << html.substr(0, 80);
  EXPECT_TRUE(html.ends_with("</body>\n</html>\n"));
  // A browser looks for the declaration in the first 1,024 bytes, before any
  // byte that is not ASCII.
  const std::size_t charset = html.find("<meta charset=\"utf-8\">");
  ASSERT_NE(charset, html.npos);
  EXPECT_LT(charset, html.find("</head>"));
  EXPECT_LT(charset, 1024u);
  for (std::size_t i = 0; i < charset; ++i) ASSERT_LT(static_cast<unsigned char>(html[i]), 0x80u) << i;
  EXPECT_EQ(elements(html, "title").size(), 1u);
  EncodingTally tally;
  tally_encodings(html, tally);
  EXPECT_TRUE(tally.utf8_sequence);
  EXPECT_FALSE(tally.utf8_stray);
}

TEST_F(HtmlGuide, EveryLinkWithinThePageFindsItsHeading) {
  const std::vector<std::string> ids = attribute_values(html, "id");
  int links = 0;
  for (const std::string& href : attribute_values(html, "href")) {
    if (!href.starts_with('#')) continue;
    ++links;
    const std::string target = percent_decoded(std::string_view(href).substr(1));
    EXPECT_NE(std::find(ids.begin(), ids.end(), target), ids.end()) << href << ": no id " << target;
  }
  EXPECT_GE(links, 12);  // the table of contents
}

}  // namespace
}  // namespace tolmere
