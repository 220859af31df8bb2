#include "run/command_line.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace tolmere {
namespace {

// The table as later options grow it: a second name for --help, and an option
// of its own mode (here kVersion) that also goes with --check (then kHelp).
constexpr OptionRow kGrownOptions[] = {
    {"--check", Mode::kCheck, Operand::kExport, "", Mode::kInvalid},
    {"--help", Mode::kHelp, Operand::kNone, "", Mode::kInvalid},
    {"-h", Mode::kHelp, Operand::kNone, "", Mode::kInvalid},
    {"--list", Mode::kVersion, Operand::kNone, "--check", Mode::kHelp},
};

struct LineCase {
  std::vector<std::string> arguments;
  Mode mode;
  std::string export_path;
  std::span<const OptionRow> options = kOptions;
  std::string unknown_option = "";
};

TEST(ParseCommandLine, GivesTheModeAndTheExportOfEachCommandLine) {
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
      {{"--", "--help"}, Mode::kConvert, "--help"},
      {{"-"}, Mode::kConvert, "-"},  // one dash is a name
      {{"-x.asc"}, Mode::kConvert, "-x.asc"},
      // Wrong command lines.
      {{}, Mode::kInvalid, ""},
      {{"a.asc", "b.asc"}, Mode::kInvalid, ""},
      {{"--check"}, Mode::kInvalid, ""},
      {{"--check", "a.asc", "b.asc"}, Mode::kInvalid, ""},
      {{"--check", "--check", "e.asc"}, Mode::kInvalid, ""},
      {{"--force", "e.asc"}, Mode::kInvalid, "", kOptions, "--force"},  // an unknown option, named
      {{"--check", "--forse", "--all", "e.asc"}, Mode::kInvalid, "", kOptions, "--forse"},  // the first
      {{"--check=e.asc"}, Mode::kInvalid, "", kOptions, "--check=e.asc"},
      {{"--help", "e.asc"}, Mode::kInvalid, ""},
      {{"--help", "--"}, Mode::kInvalid, ""},
      {{"--version", "--help"}, Mode::kInvalid, ""},
      {{"--check", "--help", "e.asc"}, Mode::kInvalid, ""},
      {{"--"}, Mode::kInvalid, ""},
      // A grown table: a second name is one row, and so is an option with a partner.
      {{"-h"}, Mode::kHelp, "", kGrownOptions},
      {{"-h", "--help"}, Mode::kInvalid, "", kGrownOptions},
      {{"--", "-h"}, Mode::kConvert, "-h", kGrownOptions},
      {{"--list"}, Mode::kVersion, "", kGrownOptions},
      {{"--check", "--list"}, Mode::kHelp, "", kGrownOptions},
      {{"--list", "--check"}, Mode::kHelp, "", kGrownOptions},
      {{"--check", "--list", "e.asc"}, Mode::kInvalid, "", kGrownOptions},
      {{"--list", "--list"}, Mode::kInvalid, "", kGrownOptions},
      {{"--list", "-h"}, Mode::kInvalid, "", kGrownOptions},
      {{"--check", "--list", "-h"}, Mode::kInvalid, "", kGrownOptions},
      {{"--check", "e.asc"}, Mode::kCheck, "e.asc", kGrownOptions},
  };
  for (const LineCase& c : cases) {
    const CommandLine line = parse_command_line(c.arguments, c.options);
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    if (c.options.data() == kGrownOptions) shown += " by the grown table";
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.export_path, c.export_path) << shown;
    EXPECT_EQ(line.unknown_option, c.unknown_option) << shown;
  }
}

}  // namespace
}  // namespace tolmere
