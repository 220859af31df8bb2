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
  Mistake mistake = Mistake::kNone;
  std::string word = "";  // the words the mistake names
  std::string other = "";
  std::int32_t file_names = 0;
};

constexpr Mistake kUnknown = Mistake::kUnknownOption;
constexpr Mistake kTwice = Mistake::kTwice;
constexpr Mistake kApart = Mistake::kNotTogether;
constexpr Mistake kNoName = Mistake::kTakesNoFileName;

// Every command line gives its mode and export, and a wrong one the mistake
// it shows: the unknown option before any other, an option twice, two that
// do not go together, a file name where none is taken, none or more than one
// where one is.
TEST(ParseCommandLine, GivesTheModeAndTheExportOfEachCommandLine) {
  const LineCase cases[] = {
      {{"e.asc"}, Mode::kConvert, "e.asc"},
      {{"--check", "e.asc"}, Mode::kCheck, "e.asc"},
      {{"e.asc", "--check"}, Mode::kCheck, "e.asc"},
      {{"--help"}, Mode::kHelp, ""},
      {{"-h"}, Mode::kHelp, ""},
      {{"-h", "e.asc"}, Mode::kInvalid, "", kOptions, kNoName, "-h", "e.asc"},
      {{"--", "-h"}, Mode::kConvert, "-h"},
      {{"--version"}, Mode::kVersion, ""},
      {{"--", "--check"}, Mode::kConvert, "--check"},  // a file named --check
      {{"--check", "--", "--help"}, Mode::kCheck, "--help"},
      {{"--", "--help"}, Mode::kConvert, "--help"},
      {{"-"}, Mode::kConvert, "-"},  // one dash is a name
      {{"-x.asc"}, Mode::kConvert, "-x.asc"},
      {{"--undo"}, Mode::kUndo, ""},
      {{"--undo", "--check"}, Mode::kCheckUndo, ""},
      // Wrong command lines.
      {{}, Mode::kInvalid, "", kOptions, Mistake::kNoFileName},
      {{"a.asc", "b.asc"}, Mode::kInvalid, "", kOptions, Mistake::kFileNames, "", "", 2},
      {{"a", "b", "c"}, Mode::kInvalid, "", kOptions, Mistake::kFileNames, "", "", 3},
      {{"--check"}, Mode::kInvalid, "", kOptions, Mistake::kNoFileName},
      {{"--check", "a.asc", "b.asc"}, Mode::kInvalid, "", kOptions, Mistake::kFileNames, "", "", 2},
      {{"--check", "--check", "e.asc"}, Mode::kInvalid, "", kOptions, kTwice, "--check"},
      {{"--undo", "--check", "--undo"}, Mode::kInvalid, "", kOptions, kTwice, "--undo"},
      {{"--force", "e.asc"}, Mode::kInvalid, "", kOptions, kUnknown, "--force"},  // an unknown option, named
      {{"--check", "--forse", "--all", "e.asc"}, Mode::kInvalid, "", kOptions, kUnknown, "--forse"},  // the
                                                                                                      // first
      {{"--check", "--check", "--force"}, Mode::kInvalid, "", kOptions, kUnknown, "--force"},  // before the
                                                                                               // rest
      {{"--check=e.asc"}, Mode::kInvalid, "", kOptions, kUnknown, "--check=e.asc"},
      {{"--help", "e.asc"}, Mode::kInvalid, "", kOptions, kNoName, "--help", "e.asc"},
      {{"--help", "--"}, Mode::kInvalid, "", kOptions, kNoName, "--help", "--"},
      {{"--undo", "x.asc"}, Mode::kInvalid, "", kOptions, kNoName, "--undo", "x.asc"},
      {{"--check", "--undo", "x.asc"}, Mode::kInvalid, "", kOptions, kNoName, "--undo", "x.asc"},
      {{"--version", "--help"}, Mode::kInvalid, "", kOptions, kApart, "--version", "--help"},
      {{"--check", "--help"}, Mode::kInvalid, "", kOptions, kApart, "--check", "--help"},
      {{"--check", "--help", "e.asc"}, Mode::kInvalid, "", kOptions, kApart, "--check", "--help"},
      {{"--check", "--undo", "--help"}, Mode::kInvalid, "", kOptions, kApart, "--check", "--help"},
      {{"--"}, Mode::kInvalid, "", kOptions, Mistake::kNoFileName},
      // A grown table: a second name is one row, and so is an option with a partner.
      {{"-h"}, Mode::kHelp, "", kGrownOptions},
      {{"-h", "--help"}, Mode::kInvalid, "", kGrownOptions, kApart, "-h", "--help"},
      {{"--", "-h"}, Mode::kConvert, "-h", kGrownOptions},
      {{"--list"}, Mode::kVersion, "", kGrownOptions},
      {{"--check", "--list"}, Mode::kHelp, "", kGrownOptions},
      {{"--list", "--check"}, Mode::kHelp, "", kGrownOptions},
      {{"--check", "--list", "e.asc"}, Mode::kInvalid, "", kGrownOptions, kNoName, "--list", "e.asc"},
      {{"--list", "--list"}, Mode::kInvalid, "", kGrownOptions, kTwice, "--list"},
      {{"--list", "-h"}, Mode::kInvalid, "", kGrownOptions, kApart, "--list", "-h"},
      {{"--check", "--list", "-h"}, Mode::kInvalid, "", kGrownOptions, kApart, "--check", "-h"},
      {{"--check", "e.asc"}, Mode::kCheck, "e.asc", kGrownOptions},
  };
  for (const LineCase& c : cases) {
    const CommandLine line = parse_command_line(c.arguments, c.options);
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    if (c.options.data() == kGrownOptions) shown += " by the grown table";
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.export_path, c.export_path) << shown;
    EXPECT_EQ(line.mistake, c.mistake) << shown;
    EXPECT_EQ(line.word, c.word) << shown;
    EXPECT_EQ(line.other, c.other) << shown;
    EXPECT_EQ(line.file_names, c.file_names) << shown;
  }
}

// The host's own ways of writing an option: on Windows "/?" asks for the
// help, and any other word that begins with "/" stays a file name (a path
// from the drive's root there), one that may have been meant as an option.
TEST(ParseCommandLine, TakesTheHostsOwnWayOfAskingForHelp) {
  const std::vector<std::string> slash_check = {"/check"};
  EXPECT_EQ(parse_command_line(slash_check).mode, Mode::kConvert);
  EXPECT_EQ(parse_command_line(slash_check).export_path, "/check");
  const std::vector<std::string> question = {"/?"};
#ifdef _WIN32
  EXPECT_EQ(parse_command_line(question).mode, Mode::kHelp);
  EXPECT_TRUE(written_as_host_option("/check"));
#else
  EXPECT_EQ(parse_command_line(question).mode, Mode::kConvert);  // a file named "?" in the root
  EXPECT_FALSE(written_as_host_option("/check"));
#endif
  EXPECT_FALSE(written_as_host_option("check.asc"));
  EXPECT_FALSE(written_as_host_option("--check"));
}

}  // namespace
}  // namespace tolmere
