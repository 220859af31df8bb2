#include "run/command_line.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace tolmere {
namespace {

// The tables as later options grow them: a second name for --help, an
// option of its own mode (here kVersion) that also goes with --check (then
// kHelp), and a third name for --check that goes with both (then kUndo).
constexpr OptionRow kGrownOptions[] = {
    {"--check", Mode::kCheck, Operand::kExport},
    {"--help", Mode::kHelp, Operand::kNone},
    {"-h", Mode::kHelp, Operand::kNone},
    {"--list", Mode::kVersion, Operand::kNone},
    {"--all", Mode::kCheck, Operand::kExport},
};
constexpr TogetherRow kGrownTogether[] = {
    {{"--check", "--list", ""}, Mode::kHelp, Operand::kNone},
    {{"--all", "--check", "--list"}, Mode::kUndo, Operand::kExport},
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
      // --merge and --map, alone and with --check.
      {{"--merge", "e.asc"}, Mode::kMerge, "e.asc"},
      {{"--merge", "--check", "e.asc"}, Mode::kCheckMerge, "e.asc"},
      {{"--map"}, Mode::kMap, ""},
      {{"--check", "--map", "e.asc"}, Mode::kCheckMap, "e.asc"},
      {{"--map", "e.asc", "--check"}, Mode::kCheckMap, "e.asc"},
      {{"--check", "--merge", "--map", "e.asc"}, Mode::kCheckMergeMap, "e.asc"},
      {{"--map", "--merge", "--check", "e.asc"}, Mode::kCheckMergeMap, "e.asc"},
      {{"--merge"}, Mode::kInvalid, "", kOptions, Mistake::kNoFileName},
      {{"--check", "--map"}, Mode::kInvalid, "", kOptions, Mistake::kNoFileName},
      {{"--check", "--merge", "--map"}, Mode::kInvalid, "", kOptions, Mistake::kNoFileName},
      {{"--map", "e.asc"}, Mode::kInvalid, "", kOptions, kNoName, "--map", "e.asc"},
      {{"--merge", "--map", "e.asc"}, Mode::kInvalid, "", kOptions, kApart, "--merge", "--map"},
      {{"--merge", "--undo"}, Mode::kInvalid, "", kOptions, kApart, "--merge", "--undo"},
      {{"--check", "--undo", "--map"}, Mode::kInvalid, "", kOptions, kApart, "--undo", "--map"},
      {{"--check", "--merge", "--map", "--undo"}, Mode::kInvalid, "", kOptions, kApart, "--merge", "--undo"},
      {{"--merge", "--merge", "e.asc"}, Mode::kInvalid, "", kOptions, kTwice, "--merge"},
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
      {{"--all", "e.asc"}, Mode::kCheck, "e.asc", kGrownOptions},
      {{"--list", "--all", "--check", "e.asc"}, Mode::kUndo, "e.asc", kGrownOptions},
      {{"--all", "--check", "e.asc"}, Mode::kInvalid, "", kGrownOptions, kApart, "--all", "--check"},
  };
  for (const LineCase& c : cases) {
    const CommandLine line = c.options.data() == kGrownOptions
                                 ? parse_command_line(c.arguments, c.options, kGrownTogether)
                                 : parse_command_line(c.arguments, c.options);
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
