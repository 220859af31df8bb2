#include "board/file_naming.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>

#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kDate = "19991016013804";
constexpr std::string_view kPrefix = "19991016";

// Names one article and creates its file, as the writer does. Returns the
// stem.
std::string name_and_create(FileNaming& naming, FileSystem& files, std::string_view date) {
  FieldText<30> stem;
  ArticleFile file = create_article_file(naming, files, stem, date);
  if (file.file) file.file->close();
  return std::string(stem.view());
}

// The directory at `path`, made if need be and opened.
std::unique_ptr<Directory> open_dir(const fs::path& path) {
  fs::create_directory(path);
  return host_file_system().open_directory(path).handle;
}

class FileNamingTest : public ::testing::Test {
 protected:
  FileNamingTest() : data(open_dir(dir / "data")), naming(*data) {}

  std::string stem_for(std::string_view date) {
    FieldText<30> stem;
    make_file_stem(naming, host_file_system(), stem, date);
    return std::string(stem.view());
  }
  // The stem as probing names it and as the exclusive create finds it, which
  // asks nothing before: the same whenever nothing changes between the two.
  std::string stem_and_created(std::string_view date) {
    const std::string probed = stem_for(date);
    const std::string created = name_and_create(naming, host_file_system(), date);
    return probed == created ? probed : probed + " probed, " + created + " created";
  }
  void take(std::string_view name) { write_file(dir / "data" / name, ""); }

  TempDir dir;
  std::unique_ptr<Directory> data;
  FileNaming naming;
};

TEST_F(FileNamingTest, EmptyDataGivesSequenceZero) { EXPECT_EQ(stem_and_created(kDate), "199910160000"); }

TEST_F(FileNamingTest, GapIsFilledFirst) {
  take("199910160000.cgi");
  take("199910160002.cgi");
  EXPECT_EQ(stem_and_created(kDate), "199910160001");
}

TEST_F(FileNamingTest, DirectoryTakesTheName) {
  fs::create_directory(dir / "data" / "199910160000.cgi");
  EXPECT_EQ(stem_and_created(kDate), "199910160001");
}

TEST_F(FileNamingTest, DanglingLinkTakesTheName) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on this host";
#else
  fs::create_symlink(dir / "nowhere", dir / "data" / "199910160000.cgi");
  EXPECT_EQ(stem_and_created(kDate), "199910160001");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif
}

TEST_F(FileNamingTest, OtherDatesAndNamesDoNotCount) {
  take("199910170000.cgi");
  take("199910160000.txt");
  take("19991016000.cgi");
  EXPECT_EQ(stem_and_created(kDate), "199910160000");
}

// A second run, of another export with articles of that date (the same
// export again is refused before anything is named).
TEST_F(FileNamingTest, SecondRunNumbersOnAfterTheFirstRunsArticlesOfTheDate) {
  std::vector<std::string> first;
  for (int i = 0; i < 3; ++i) first.push_back(name_and_create(naming, host_file_system(), kDate));
  EXPECT_EQ(first, (std::vector<std::string>{"199910160000", "199910160001", "199910160002"}));

  FileNaming second_run(*data);
  std::vector<std::string> second;
  for (int i = 0; i < 3; ++i) second.push_back(name_and_create(second_run, host_file_system(), kDate));
  EXPECT_EQ(second, (std::vector<std::string>{"199910160003", "199910160004", "199910160005"}));
  EXPECT_EQ(testing::list_dir(dir / "data").size(), 6u);
}

TEST_F(FileNamingTest, OnlyTheFirstEightDigitsCount) {
  EXPECT_EQ(stem_for("19991016"), "199910160000");
  EXPECT_EQ(stem_for("1999101699999999"), "199910160000");
}

TEST_F(FileNamingTest, ShortOrEmptyDateGivesAShortStem) {
  EXPECT_EQ(stem_for("199910"), "1999100000");
  EXPECT_EQ(stem_for(""), "0000");
  take("0000.cgi");
  EXPECT_EQ(stem_for(""), "0001");
}

TEST_F(FileNamingTest, MissingDataDirectoryGivesZeroEveryTime) {
  Directory missing(dir / "no-data", Directory::kNoHandle);
  FileNaming nowhere(missing);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(name_and_create(nowhere, host_file_system(), kDate), "199910160000");
}

TEST_F(FileNamingTest, FileThatWasNotCreatedLeavesItsNumberFree) {
  FieldText<30> stem;
  ASSERT_EQ(make_file_stem(naming, host_file_system(), stem, kDate), 0);
  note_stem_outcome(naming, kDate, 0, false);
  EXPECT_EQ(stem_for(kDate), "199910160000");
}

std::string four_digits(int sequence) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", sequence);
  return digits;
}

// A data directory in memory, with the first `taken` numbers of each of
// `dates` taken by files before the run, and every call made on it counted.
struct DataInMemory {
  explicit DataInMemory(int taken = 0, const std::vector<std::string>& dates = {std::string(kPrefix)}) {
    memory.make_directories(path);
    data = memory.open_directory(path).handle;
    for (const std::string& date : dates) {
      for (int s = 0; s < taken; ++s) memory.create_exclusive(*data, article_name(date + four_digits(s)));
    }
  }
  testing::MemoryFileSystem memory;
  testing::FaultyFileSystem files{std::nullopt, memory};
  fs::path path = testing::MemoryFileSystem::root() / "data";
  std::unique_ptr<Directory> data;
};

// Every name of one date taken.
TEST(FileNaming, DateWithEveryNumberTakenGivesTheBarePrefix) {
  DataInMemory full(kSequenceCount);
  FileNaming naming(*full.data);
  testing::FaultyFileSystem& files = full.files;
  FieldText<30> stem;
  EXPECT_EQ(make_file_stem(naming, files, stem, kDate), std::nullopt);
  EXPECT_EQ(stem.view(), kPrefix);
  EXPECT_EQ(files.calls_of(testing::Op::kEntryInfo), kSequenceCount);
  EXPECT_EQ(make_file_stem(naming, files, stem, "20000101"), 0);
  EXPECT_EQ(stem.view(), "200001010000");
}

// A date whose 10,000 names run out, before the run or during it: the first
// article that finds none probes at most the names not yet known taken, and
// every later article of that date probes none.
TEST(FileNaming, UsedUpDateCostsNoProbeAfterItIsKnown) {
  struct Case {
    int taken_before;  // numbers of the date already in `data`
    int articles;      // articles of that date named in this run
    int created;       // of those, files created
    int probes;        // existence queries in all
  };
  const Case cases[] = {
      {kSequenceCount, 1, 0, kSequenceCount},
      {kSequenceCount, 1000, 0, kSequenceCount},
      {6000, 6000, 4000, 6000 + 4000},  // a one-date board of 6,000 converted a second time
      {0, kSequenceCount + 500, kSequenceCount, kSequenceCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.taken_before << " taken, " << c.articles << " articles");
    // The names asked about: the existence queries and the exclusive creates.
    DataInMemory names(c.taken_before);
    testing::FaultyFileSystem& files = names.files;
    FileNaming naming(*names.data);
    int created = 0;
    int used_up = 0;
    for (int article = 0; article < c.articles; ++article) {
      FieldText<30> stem;
      const ArticleFile file = create_article_file(naming, files, stem, kDate);
      if (file.outcome == ArticleFileOutcome::kCreated) ++created;
      if (file.outcome == ArticleFileOutcome::kDateUsedUp) {
        ++used_up;
        EXPECT_EQ(stem.view(), kPrefix);
      }
    }
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(used_up, c.articles - c.created);
    EXPECT_EQ(files.calls_of(testing::Op::kEntryInfo) + files.calls_of(testing::Op::kCreateExclusive),
              c.probes);
    EXPECT_EQ(naming.probes, static_cast<std::uint64_t>(c.probes));
  }
}

TEST(FileNaming, ShortDateWithEveryNumberTakenIsUnnamedNotUsedUp) {
  DataInMemory all_taken(kSequenceCount, {"1999", std::string(kPrefix)});
  FileNaming naming(*all_taken.data);
  FieldText<30> stem;
  EXPECT_EQ(create_article_file(naming, all_taken.files, stem, "1999").outcome, ArticleFileOutcome::kUnnamed);
  EXPECT_EQ(create_article_file(naming, all_taken.files, stem, kDate).outcome,
            ArticleFileOutcome::kDateUsedUp);
}

TEST(FileNaming, ProbingStartsWhereTheLastCreatedFileLeftOff) {
  TempDir dir;
  std::unique_ptr<Directory> data = open_dir(dir / "data");
  FileNaming naming(*data);
  for (int i = 0; i < 50; ++i) name_and_create(naming, host_file_system(), kDate);
  EXPECT_EQ(naming.probes, 50u);
}

fs::path article_path(const fs::path& data, std::string_view stem) { return data / article_name(stem); }

std::string stem_probing_from_zero(testing::MemoryFileSystem& memory, const fs::path& data,
                                   std::string_view date) {
  std::string prefix(date.substr(0, 8));
  for (int s = 0; s < kSequenceCount; ++s) {
    if (memory.entry_at(article_path(data, prefix + four_digits(s))).kind == EntryKind::kNone) {
      return prefix + four_digits(s);
    }
  }
  return prefix;
}

// The hinted search must give exactly the stems that probing from 0 for
// every article would, whatever an earlier run left in `data` and whichever
// creates fail.
TEST(FileNaming, HintedSearchEqualsProbingFromZero) {
  std::mt19937 random(20261222);
  const std::vector<std::string> dates = {"20030301", "20030302", "20030303", "2003"};
  for (int round = 0; round < 8; ++round) {
    DataInMemory in_memory;
    testing::MemoryFileSystem& memory = in_memory.memory;
    const fs::path& data = in_memory.path;
    // An earlier run's files with gaps, and a directory holding a stem.
    for (int s = 0; s < 40; ++s) {
      if (random() % 3 != 0) memory.write_file(article_path(data, dates[0] + four_digits(s)), "");
      if (random() % 4 == 0) memory.write_file(article_path(data, dates[1] + four_digits(s)), "");
    }
    memory.make_directories(article_path(data, dates[2] + "0001"));
    // The creates of these names fail.
    std::set<std::string> refused;
    testing::FaultyFileSystem& files = in_memory.files;
    files.fail_when([&refused](testing::Op op, const fs::path& path) {
      return op == testing::Op::kCreateExclusive && refused.count(path.filename().string()) != 0;
    });
    FileNaming naming(*in_memory.data);
    for (int article = 0; article < 120; ++article) {
      const std::string& date = dates[random() % dates.size()];
      const std::string expected = stem_probing_from_zero(memory, data, date);
      if (random() % 10 == 0) refused.insert(expected + ".cgi");  // this create will fail
      ASSERT_EQ(name_and_create(naming, files, date), expected)
          << "round " << round << ", article " << article;
      refused.clear();
    }
  }
}

}  // namespace
}  // namespace tolmere
