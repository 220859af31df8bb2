// The console texts as the tests expect them: the bytes kept in
// tests/fixtures/console-texts.{cp949,utf8}.txt, not the converter's own
// table, so that a text changed, swapped or lost in the table fails the tests
// that expect it. The fixtures hold every text in the order of Text, each
// followed by a line "=====".
#ifndef TOLMERE_TESTS_SUPPORT_FIXTURE_TEXTS_H_
#define TOLMERE_TESTS_SUPPORT_FIXTURE_TEXTS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "run/console_texts.h"

namespace tolmere::testing {

// Every text kept in the fixture of `encoding`, in the order of Text, with its
// placeholders %s and %d; read once. Empty when the fixture cannot be read.
const std::vector<std::string>& fixture_templates(ConsoleEncoding encoding);

// One argument of a kept text: bytes as they are, or a number in decimal.
class FixtureArg {
 public:
  FixtureArg(std::string_view bytes) : bytes_(bytes) {}                // NOLINT: implicit by design
  FixtureArg(const std::string& bytes) : bytes_(bytes) {}              // NOLINT
  FixtureArg(const char* bytes) : bytes_(bytes) {}                     // NOLINT
  FixtureArg(std::int32_t number) : bytes_(std::to_string(number)) {}  // NOLINT

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The kept text of `text` in `encoding` with `arguments` put in place of its
// placeholders, in order; a placeholder with no argument left stays empty.
// Empty when the fixture holds no such text.
std::string fixture_text(Text text, ConsoleEncoding encoding,
                         std::initializer_list<FixtureArg> arguments = {});
std::string fixture_text(Text text, ConsoleEncoding encoding, const FixtureArg& argument);

// fixture_text in code page 949, the encoding of every in-process run's lines.
std::string kept_line(Text text, std::initializer_list<FixtureArg> arguments = {});

// The text this host's build says where the POSIX build says `text`: the
// Windows build gives its own advice instead of sudo's in the refusals of a
// link another user made.
Text on_this_host(Text text);

// The kept text of `text` in `encoding` up to its first placeholder: how
// every line of that text begins, whatever its arguments.
std::string fixture_text_start(Text text, ConsoleEncoding encoding);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_FIXTURE_TEXTS_H_
