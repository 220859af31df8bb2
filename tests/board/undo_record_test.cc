#include "board/undo_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tolmere {
namespace {

UndoRecord sample() {
  UndoRecord record;
  record.board = DirectoryKey{18446744073709551615u, 2};
  record.old_index = KeptOldFile{"index.cgi.0123456789abcdef", FileKey{64769, 12}};
  record.new_index = ContentDigest{39, 0x0123456789abcdefu};
  record.new_count = ContentDigest{15, 0xfedcba9876543210u};
  record.converted = ExportDigest{FileKey{64769, 99}, 0x1111222233334444u, ContentDigest{1234, 7}};
  record.created.push_back(CreatedArticle{"199910160000.cgi", FileKey{64769, 13}, 71, 0xabcdu, true, 7});
  record.created.push_back(CreatedArticle{"199910169999.cgi", FileKey{1, 0}, 0, 0, true, 9999});
  return record;
}

void expect_same(const UndoRecord& a, const UndoRecord& b) {
  EXPECT_EQ(a.board, b.board);
  EXPECT_EQ(a.stage, b.stage);
  EXPECT_EQ(a.old_index, b.old_index);
  EXPECT_EQ(a.old_count, b.old_count);
  EXPECT_EQ(a.new_index, b.new_index);
  EXPECT_EQ(a.new_count, b.new_count);
  EXPECT_EQ(a.converted, b.converted);
  ASSERT_EQ(a.created.size(), b.created.size());
  for (std::size_t i = 0; i < a.created.size(); ++i) {
    EXPECT_EQ(a.created[i].name, b.created[i].name);
    EXPECT_EQ(a.created[i].identity, b.created[i].identity);
    EXPECT_EQ(a.created[i].size, b.created[i].size);
    EXPECT_EQ(a.created[i].hash, b.created[i].hash);
    EXPECT_EQ(a.created[i].number, b.created[i].number);
  }
}

TEST(UndoRecord, ReadsBackWhatWasWrittenInEitherStage) {
  for (UndoStage stage : {UndoStage::kConverted, UndoStage::kUndoing}) {
    UndoRecord record = sample();
    record.stage = stage;
    UndoRecord read;
    ASSERT_TRUE(parse_undo_record(serialise(record), read));
    expect_same(read, record);
  }
  // No old board files and no article files.
  UndoRecord empty;
  UndoRecord read = sample();
  ASSERT_TRUE(parse_undo_record(serialise(empty), read));
  expect_same(read, empty);
}

TEST(UndoRecord, KeepsOneHashedLinePerRecord) {
  const std::string bytes = serialise(sample());
  EXPECT_TRUE(bytes.starts_with("tolmere-undo 3 18446744073709551615 2 ")) << bytes;
  EXPECT_NE(bytes.find("\nold-index 696e6465782e6367692e30313233343536373839616263646566 64769 12 "),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("\nold-count - "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\ncreated 7 3139393931303136303030302e636769 64769 13 71 000000000000abcd "),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("\nend 2 "), std::string::npos) << bytes;
  EXPECT_TRUE(bytes.ends_with("\n"));
}

TEST(UndoRecord, EachCreatedLineAddsItsSize) {
  UndoRecord record = sample();
  const std::uint64_t whole = serialise(record).size();
  std::uint64_t lines = 0;
  for (const CreatedArticle& file : record.created) lines += created_line_size(file);
  record.created.clear();
  EXPECT_EQ(whole, serialise(record).size() + lines);
}

// A record that is not whole is never read, and leaves the one given alone.
TEST(UndoRecord, RefusesEveryRecordThatIsNotWhole) {
  const std::string bytes = serialise(sample());
  std::string corrupt = bytes;
  corrupt[corrupt.find("new-count") + 11] ^= 1;
  std::string other_version = bytes;
  other_version.replace(0, 14, "tolmere-undo 4");
  std::string earlier_version = bytes;
  earlier_version.replace(0, 14, "tolmere-undo 2");
  // The same record with another name in place of a kept or created file's,
  // whose line is sealed again.
  const auto named = [](std::string_view old_name, std::string_view new_name) {
    UndoRecord record = sample();
    if (record.old_index.name == old_name) record.old_index.name = std::string(new_name);
    for (CreatedArticle& file : record.created) {
      if (file.name == old_name) file.name = std::string(new_name);
    }
    return serialise(record);
  };
  // The same record with another number for its first created file.
  const auto numbered = [](std::int32_t number) {
    UndoRecord record = sample();
    record.created[0].number = number;
    return serialise(record);
  };
  const std::string kept = sample().old_index.name;
  const std::string created = sample().created[0].name;
  const std::size_t last_created = bytes.rfind("created ");
  const std::string one_created_lost =
      bytes.substr(0, last_created) + bytes.substr(bytes.find('\n', last_created) + 1);
  const std::string cases[] = {
      "",
      bytes.substr(0, bytes.size() - 1),               // torn: no LF at the end
      bytes.substr(0, bytes.find("\nnew-index") + 1),  // cut after a whole line
      corrupt,                                         // a wrong hash
      other_version,
      earlier_version,
      bytes + bytes.substr(0, bytes.find('\n') + 1),  // something after the end
      one_created_lost,                               // fewer files than the end says
      // Names are plain names of the run's own forms only.
      named(kept, "/root/secret"), named(kept, "../../" + kept), named(kept, "..\\" + kept),
      named(kept, "index.cgi"), named(kept, std::string("index.cgi.0123456789abcde\0", 26)),
      named(kept, "count.cgi.0123456789abcdef"),     // the other board file's
      named(kept, ".tolmere-0123456789abcdef.tmp"),  // a leftover's name
      named(kept, "index.cgi.0123456789ABCDEF"), named(kept, "index.cgi.0123456789abcde"),
      numbered(0), numbered(10000), numbered(-1),
      named(created, "/etc/victim.conf"), named(created, "../../../etc/victim.conf"),
      named(created, "data/199910160000.cgi"), named(created, "a b\n\xb0\xa1"), named(created, ".."),
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(bad);
    UndoRecord read = sample();
    read.stage = UndoStage::kUndoing;
    EXPECT_FALSE(parse_undo_record(bad, read));
    EXPECT_EQ(read.stage, UndoStage::kUndoing);
    EXPECT_EQ(read.created.size(), 2u);
  }
}

// What a map of the old numbers to the new files reads: each converted
// article's number and stem, lowest number first.
TEST(UndoRecord, TellsEachConvertedArticlesNumberAndStem) {
  UndoRecord record = sample();
  record.created.push_back(CreatedArticle{"199910160001.cgi", FileKey{64769, 14}, 1, 2, true, 3});
  UndoRecord read;
  ASSERT_TRUE(parse_undo_record(serialise(record), read));
  EXPECT_EQ(converted_articles(read), (std::vector<ConvertedArticle>{
                                          {3, "199910160001"}, {7, "199910160000"}, {9999, "199910169999"}}));
  EXPECT_TRUE(converted_articles(UndoRecord()).empty());
}

}  // namespace
}  // namespace tolmere
