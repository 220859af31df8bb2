#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolmere {
namespace {

struct LineCase {
  std::vector<std::string> arguments;
  Mode mode;
  std::string export_path;
  std::string unknown_option = "";
};

TEST(ParseCommandLine, TellsTheModeAndTheExport) {
  const LineCase cases[] = {
      {{"e.asc"}, Mode::kConvert, "e.asc"},
      {{"--check", "e.asc"}, Mode::kCheck, "e.asc"},
      {{"e.asc", "--check"}, Mode::kCheck, "e.asc"},
      {{"--help"}, Mode::kHelp, ""},
      {{"-h"}, Mode::kHelp, ""},
      {{"-h", "e.asc"}, Mode::kInvalid, ""},
      {{"--", "-h"}, Mode::kConvert, "-h"},
      {{"--version"}, Mode::kVersion, ""},
      {{"--", "--check"}, Mode::kConvert, "--check"},  // a file named --check
      {{"--check", "--", "--help"}, Mode::kCheck, "--help"},
      {{"-"}, Mode::kConvert, "-"},  // one dash is a name
      {{"-x.asc"}, Mode::kConvert, "-x.asc"},
      {{}, Mode::kInvalid, ""},
      {{"a.asc", "b.asc"}, Mode::kInvalid, ""},
      {{"--check"}, Mode::kInvalid, ""},
      {{"--check", "--check", "e.asc"}, Mode::kInvalid, ""},
      {{"--force", "e.asc"}, Mode::kInvalid, "", "--force"},                      // an unknown option
      {{"--check", "--forse", "--all", "e.asc"}, Mode::kInvalid, "", "--forse"},  // the first is named
      {{"--help", "e.asc"}, Mode::kInvalid, ""},
      {{"--version", "--help"}, Mode::kInvalid, ""},
      {{"--"}, Mode::kInvalid, ""},
      {{"--", "--help"}, Mode::kConvert, "--help"},
  };
  for (const LineCase& c : cases) {
    const CommandLine line = parse_command_line(c.arguments);
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.export_path, c.export_path) << shown;
    EXPECT_EQ(line.unknown_option, c.unknown_option) << shown;
  }
}

}  // namespace
}  // namespace tolmere
