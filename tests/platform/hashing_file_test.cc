#include "platform/hashing_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_file.h"

namespace tolmere {
namespace {

TEST(HashingOutputFile, CountsAndHashesWhatIsWritten) {
  std::string sink;
  HashingOutputFile file(std::make_unique<testing::MemoryOutputFile>(sink));
  const std::string body = "|199901010000|1999/01/01,|||||<br>|\xb0\xa1|x|||||\n";
  EXPECT_EQ(file.hash(), content_hash(""));
  ASSERT_TRUE(file.write(body.substr(0, 10)));
  ASSERT_TRUE(file.write(body.substr(10)));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(sink, body);
  EXPECT_EQ(file.size(), body.size());
  EXPECT_EQ(file.hash(), content_hash(body));
  EXPECT_NE(content_hash(body), content_hash(body + "x"));
  EXPECT_FALSE(file.failed());
  // A write refused by the file under it is not counted, and failed() says so.
  EXPECT_FALSE(file.write("more"));
  EXPECT_TRUE(file.failed());
  EXPECT_EQ(file.size(), body.size());
}

}  // namespace
}  // namespace tolmere
