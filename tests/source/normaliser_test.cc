// The joining of wrapped lines, in memory: a source's bytes in, the
// normalised file's bytes out.
#include "source/normaliser.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "support/memory_file.h"
#include "support/run_helpers.h"

namespace tolmere {
namespace {

using namespace std::string_literals;

std::optional<std::string> normalised(std::string source) {
  testing::MemoryInputFile in(std::move(source));
  std::optional<std::string> joined = join_source(in);
  if (!joined) return std::nullopt;
  std::string bytes;
  testing::MemoryOutputFile out(bytes);
  if (!write_normalised(out, *joined) || !out.close()) return std::nullopt;
  return bytes;
}

struct NormaliseCase {
  std::string name;
  std::string source;
  std::string expected;
};

void PrintTo(const NormaliseCase& c, std::ostream* os) { *os << c.name; }

// Longer than the 2 MB pieces that the board's own tools cut lines into.
const std::string kLongRun(3'000'000, 'x');

std::vector<NormaliseCase> cases() {
  return {
      {"FieldsGetCrLfBetweenAndNothingAfter", "1.Subject=abc\n1.Name=def\n", "1.Subject=abc\r\n1.Name=def"},
      {"CrLfLineEndsGiveTheSameFile", "1.Subject=abc\r\n1.Name=def\r\n", "1.Subject=abc\r\n1.Name=def"},
      {"TrailingBangAndLeadingBlankGoWhenJoined", "1.Text=first part!\n second part\n",
       "1.Text=first partsecond part"},
      {"ContinuationHoldingEqualsOpensALine", "1.Text=a\n b=d\n", "1.Text=a\r\nb=d"},
      {"OnlyOneLeadingBlankGoes", "1.Text=a\n  b\n", "1.Text=a b"},
      {"OnlyOneTrailingBangGoes", "1.Subject=x!!\n", "1.Subject=x!"},
      {"EmptyLineBetweenFieldsVanishes", "1.Subject=a\n\n1.Name=b\n", "1.Subject=a\r\n1.Name=b"},
      {"FirstLineOpensWithoutEquals", "header\nmore\n1.Subject=x\n", "headermore\r\n1.Subject=x"},
      {"EmptyFirstLineGivesEmptyFirstLogicalLine", "\n1.Subject=x\n", "\r\n1.Subject=x"},
      {"EmptyFirstLinesBeforeTheSecondOpeningLine", "\n\n \n!\n1.Subject=x", "\r\n1.Subject=x"},
      {"EmptyFirstLineWithoutSecondOpeningLine", "\nmore\n", "more"},
      {"PercentAndPlusPassUnchanged", "1.Subject=50%25+off\n", "1.Subject=50%25+off"},
      {"EmptySource", "", ""},
      {"SourceOfLineEndsOnly", "\r\n\n\r\r\n\r", ""},
      {"LinesOfABlankOrABangOrBothVanish", "1.Text=a\n \n!\n !\n b\n", "1.Text=ab"},
      {"BangBeforeBlankIsNotTaken", "1.Text=a\n! \n", "1.Text=a! "},
      {"TabIsNoBlank", "1.Text=a\n\tb\n", "1.Text=a\tb"},
      {"BangInsideALineStays", "1.Text=a!b\n", "1.Text=a!b"},
      {"EqualsAnywhereOpensALine", "1.Text=a\nb c=\n=\n", "1.Text=a\r\nb c=\r\n="},
      {"LastLineNeedsNoLineEnd", "1.Subject=a\n1.Name=b", "1.Subject=a\r\n1.Name=b"},
      {"LastLineLosesTrailingCrs", "1.Subject=a\n1.Name=b\r\r", "1.Subject=a\r\n1.Name=b"},
      {"EveryCrBeforeTheLfIsLineEnd", "1.Subject=a\r\r\n1.Name=b\r\n", "1.Subject=a\r\n1.Name=b"},
      {"CrInsideALineStays", "1.Text=a\rb\n c\n2.Name=d\n", "1.Text=a\rbc\r\n2.Name=d"},
      {"CrBeforeTheBangStaysInTheLine", "1.Text=a\r!\n", "1.Text=a\r"},
      {"ZeroByteKeepsTheRestOfTheLine", "1.Text=a\0b!\n c\0d\n"s, "1.Text=a\0bc\0d"s},
      {"EqualsAfterAZeroByteOpensALine", "1.Text=a\nb\0=c\n"s, "1.Text=a\r\nb\0=c"s},
      {"Cp949BytesPassUnchanged", "1.Name=\xb1\xe8\n \xc3\xb6\xbc\xf6!\n", "1.Name=\xb1\xe8\xc3\xb6\xbc\xf6"},
      {"WrappedExportOfTwelveLines", testing::kExampleExport, testing::kExampleExportJoined},
      // A line longer than a piece: each piece has its own '!', blank and
      // '=' rules, and a CR LF pair split by the cut is still a line end.
      {"LongLineIsTakenWhole", "1.Text=" + kLongRun + "!" + " tail\n2.Name=b\n",
       "1.Text=" + kLongRun + "! tail\r\n2.Name=b"},
      {"EqualsFarIntoALongLineOpensNothing", "1.Text=" + kLongRun + "yb=c\n", "1.Text=" + kLongRun + "yb=c"},
      {"LongContinuationJoinsWhole", "1.Text=a!\n " + kLongRun + "!\n", "1.Text=a" + kLongRun},
  };
}

class NormalisedBytes : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormalisedBytes, AreExactlySo) {
  std::optional<std::string> bytes = normalised(GetParam().source);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, GetParam().expected);
}

// The rewrite streams the file a window at a time instead of joining it in
// memory: the same bytes, however the reads cut the lines into pieces and
// however many lines are longer than the window.
TEST_P(NormalisedBytes, AreTheSameStreamedAWindowAtATime) {
  const std::string& source = GetParam().source;
  for (const std::size_t window : {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(window);
    SourceDigest digest;
    LongLines long_lines{window, {}};
    testing::MemoryInputFile whole(source);
    ASSERT_TRUE(join_source(whole, &digest, &long_lines).has_value());
    EXPECT_EQ(digest.size, source.size());
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
      if (chunk < 4 && source.size() > 100'000) continue;  // the long lines: cut by the larger reads
      if (window < 4 && source.size() > 100'000) continue;
      SCOPED_TRACE(chunk);
      testing::MemoryInputFile in(source, chunk);
      std::string bytes;
      testing::MemoryOutputFile out(bytes);
      EXPECT_TRUE(write_normalised_from(out, in, digest, long_lines));
      EXPECT_EQ(bytes, GetParam().expected);
    }
  }
}

// A run loads each logical line as soon as it is whole and keeps only what
// loading leaves of it: the lines handed over are those of the joined text,
// and the text kept is what each kept, back to back, however the reads cut
// the file.
TEST_P(NormalisedBytes, AreTheLinesJoinLinesHandsOverOneByOne) {
  const std::string& source = GetParam().source;
  const std::optional<std::string> joined = normalised(source);
  ASSERT_TRUE(joined.has_value());
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
    if (chunk < 4 && source.size() > 100'000) continue;
    SCOPED_TRACE(chunk);
    testing::MemoryInputFile in(source, chunk);
    std::vector<std::string> lines;
    std::string kept;
    const std::optional<KeptText> text = join_lines(in, [&](char* line, std::size_t size) {
      lines.emplace_back(line, size);
      // Keeps its first half, changed, as decoding changes a line in place.
      const std::size_t half = size / 2;
      for (std::size_t i = 0; i < half; ++i) line[i] = static_cast<char>(line[i] ^ 1);
      kept.append(line, half);
      return half;
    });
    ASSERT_TRUE(text.has_value());
    std::string again;
    for (std::size_t i = 0; i < lines.size(); ++i) again += (i > 0 ? "\r\n" : "") + lines[i];
    EXPECT_EQ(again, *joined);
    EXPECT_EQ(text->view(), kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, NormalisedBytes, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<NormaliseCase>& param) {
                           return param.param.name;
                         });

TEST(WriteNormalisedFrom, BytesOtherThanThoseFirstReadAreRefused) {
  const std::string first = "1.Subject=abc\n1.Name=def\n";
  SourceDigest digest;
  LongLines long_lines{16, {}};
  testing::MemoryInputFile read_first(first);
  ASSERT_TRUE(join_source(read_first, &digest, &long_lines).has_value());
  struct Case {
    const char* name;
    std::string source;
  };
  const Case cases[] = {
      {"same size, other bytes", "1.Subject=abd\n1.Name=def\n"},
      {"longer", first + "x"},
      {"shorter", "1.Subject=abc\n"},
      {"a long line where the first read had none", "1.Subject=abc1.Name=def\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryInputFile in(c.source);
    std::string bytes;
    testing::MemoryOutputFile out(bytes);
    EXPECT_FALSE(write_normalised_from(out, in, digest, long_lines));
  }
  testing::MemoryInputFile failing(first, 4, 10);
  std::string bytes;
  testing::MemoryOutputFile out(bytes);
  EXPECT_FALSE(write_normalised_from(out, failing, digest, long_lines));
}

// Where a line longer than the window opens a field is known only from the
// joining: without it, or with another answer, the rewrite would differ.
TEST(WriteNormalisedFrom, LongLinesOpenFieldsAsTheJoiningFound) {
  const std::string source = "1.Text=a!\n" + std::string(40, 'x') + "=y\n" + std::string(40, 'z') + "\n";
  SourceDigest digest;
  LongLines long_lines{16, {}};
  testing::MemoryInputFile whole(source);
  ASSERT_TRUE(join_source(whole, &digest, &long_lines).has_value());
  ASSERT_EQ(long_lines.lines.size(), 2u);
  EXPECT_EQ(long_lines.lines[0].offset, 10u);
  EXPECT_TRUE(long_lines.lines[0].opens);
  EXPECT_EQ(long_lines.lines[1].offset, 53u);
  EXPECT_FALSE(long_lines.lines[1].opens);
  const std::string expected = "1.Text=a\r\n" + std::string(40, 'x') + "=y" + std::string(40, 'z');
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told);
    LongLines given = long_lines;
    if (!told) given.lines.pop_back();
    testing::MemoryInputFile in(source, 5);
    std::string bytes;
    testing::MemoryOutputFile out(bytes);
    EXPECT_EQ(write_normalised_from(out, in, digest, given), told);
    if (told) {
      EXPECT_EQ(bytes, expected);
    }
  }
}

TEST(JoinSource, ReadErrorPartWayGivesNothing) {
  testing::MemoryInputFile in("1.Subject=a\n1.Name=b\n2.Subject=c\n", 4, 16);
  EXPECT_FALSE(join_source(in).has_value());
}

// A file whose length, as the host reports it, is not what it holds.
class MisreportedFile final : public InputFile {
 public:
  MisreportedFile(std::string bytes, std::optional<std::uint64_t> length)
      : bytes_(std::move(bytes)), length_(length) {}
  HostResult<std::size_t> read(char* out, std::size_t capacity) override {
    return bytes_.read(out, capacity);
  }
  HostResult<FileIdentity> identity() override {
    if (!length_) return HostStatus::failure(EIO);
    FileIdentity identity;
    identity.size = *length_;
    return identity;
  }

 private:
  testing::MemoryInputFile bytes_;
  std::optional<std::uint64_t> length_;
};

TEST(JoinSource, FileThatOutgrowsItsLengthGivesNothing) {
  MisreportedFile grown("1.Subject=abc\n1.Name=def\n", 10);
  EXPECT_FALSE(join_source(grown).has_value());
}

TEST(JoinSource, FileOfUnknownLengthGivesNothing) {
  MisreportedFile unknown("1.Subject=abc\n", std::nullopt);
  EXPECT_FALSE(join_source(unknown).has_value());
}

TEST(JoinSource, FileShorterThanItsLengthIsJoinedAsItIs) {
  MisreportedFile shrunk("1.Subject=abc\n 1.Name\n", 1000);
  EXPECT_EQ(join_source(shrunk), "1.Subject=abc1.Name");
}

}  // namespace
}  // namespace tolmere
