/*
 * Builds the console texts that tests expect from template files in the fixture directory, one
 * file for each encoding. A Text value is the index of its template, so the order of the templates
 * must follow the order of the enumeration. The templates are read once and kept, and fixture_text
 * then fills their placeholders with the arguments in order.
 */
#include "support/fixture_texts.h"

#include <filesystem>

#include "support/test_files.h"

namespace tolmere::testing {
namespace {

// Each text must be closed by the separator, the last one too: "a\n=====\nb\n=====\n" gives "a"
// and "b", while anything after the last separator is dropped. A file that cannot be read gives no
// texts.
std::vector<std::string> read_templates(const char* name) {
  const std::string bytes = read_file(std::filesystem::path(TOLMERE_FIXTURES) / name).value_or("");
  const std::string_view separator = "\n=====\n";
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find(separator, at);
    if (end == std::string::npos) break;
    texts.push_back(bytes.substr(at, end - at));
    at = end + separator.size();
  }
  return texts;
}

// A placeholder: %s or %d.
bool placeholder_at(std::string_view pattern, std::size_t i) {
  return pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd');
}

const std::string& fixture_template(Text text, ConsoleEncoding encoding) {
  // Static because a reference to it is returned when the file holds too few templates.
  static const std::string kNone;
  const std::vector<std::string>& texts = fixture_templates(encoding);
  const auto at = static_cast<std::size_t>(text);
  return at < texts.size() ? texts[at] : kNone;
}

}  // namespace

const std::vector<std::string>& fixture_templates(ConsoleEncoding encoding) {
  static const std::vector<std::string> kCp949 = read_templates("console-texts.cp949.txt");
  static const std::vector<std::string> kUtf8 = read_templates("console-texts.utf8.txt");
  return encoding == ConsoleEncoding::kUtf8 ? kUtf8 : kCp949;
}

// Arguments are used strictly in order, and %s and %d are treated alike. A placeholder without an
// argument vanishes, and surplus arguments are ignored. Inserted bytes are not searched for
// placeholders.
std::string fixture_text(Text text, ConsoleEncoding encoding, std::initializer_list<FixtureArg> arguments) {
  const std::string& pattern = fixture_template(text, encoding);
  auto next = arguments.begin();
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (placeholder_at(pattern, i)) {
      if (next != arguments.end()) out += (next++)->bytes();
      // Steps over the letter after the percent sign.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// fixture_text does not apply this mapping itself, so the caller passes its result on.
Text on_this_host(Text text) {
#ifdef _WIN32
  if (text == Text::kDataRefused) return Text::kDataRefusedWindows;
  if (text == Text::kExportLinkRefused) return Text::kExportLinkRefusedWindows;
  if (text == Text::kHiddenEarlierVersion) return Text::kHiddenEarlierVersionWindows;
#endif
  return text;
}

std::string fixture_text(Text text, ConsoleEncoding encoding, const FixtureArg& argument) {
  // The braces select the overload that takes a list.
  return fixture_text(text, encoding, {argument});
}

// Gives the fixed text before the first placeholder, or the whole text if it has none: "read %d of
// %d" gives "read ".
std::string fixture_text_start(Text text, ConsoleEncoding encoding) {
  const std::string& pattern = fixture_template(text, encoding);
  std::size_t end = 0;
  while (end < pattern.size() && !placeholder_at(pattern, end)) ++end;
  return pattern.substr(0, end);
}

std::string kept_line(Text text, std::initializer_list<FixtureArg> arguments) {
  return fixture_text(text, ConsoleEncoding::kCp949, arguments);
}

}  // namespace tolmere::testing
