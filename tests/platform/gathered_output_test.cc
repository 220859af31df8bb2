#include "platform/gathered_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tolmere {
namespace {

// Keeps every write it is handed as one piece, and the calls made of it;
// refuses every write once `refuse` is set.
class PieceFile final : public OutputFile {
 public:
  HostStatus write(std::string_view bytes) override {
    if (refuse) return HostStatus::failure(ENOSPC);
    calls.push_back("write " + std::string(bytes));
    return HostStatus();
  }
  HostStatus write_through() override { return called("write_through"); }
  HostStatus take_attributes(const FileIdentity&) override { return called("take_attributes"); }
  HostResult<FileIdentity> identity() override { return FileIdentity(); }
  HostStatus sync() override { return called("sync"); }
  HostStatus close() override { return called("close"); }

  std::vector<std::string> calls;
  bool refuse = false;

 private:
  HostStatus called(const char* name) {
    calls.emplace_back(name);
    return HostStatus();
  }
};

using Calls = std::vector<std::string>;

TEST(GatheredOutput, SmallWritesGoOnTogetherAndEveryOtherCallHandsThemOnFirst) {
  PieceFile file;
  std::string buffer;
  GatheredOutput out(file, buffer, 8);
  ASSERT_TRUE(out.write("ab"));
  ASSERT_TRUE(out.write("cd"));
  EXPECT_EQ(file.calls, Calls{});
  ASSERT_TRUE(out.write("efghi"));  // would not fit: what was gathered goes first
  EXPECT_EQ(file.calls, Calls{"write abcd"});
  ASSERT_TRUE(out.write("0123456789"));  // a piece as large as the buffer goes at once
  EXPECT_EQ(file.calls, (Calls{"write abcd", "write efghi", "write 0123456789"}));
  for (const auto& [call, name] : {std::pair{&GatheredOutput::write_through, "write_through"},
                                   std::pair{&GatheredOutput::sync, "sync"},
                                   std::pair{&GatheredOutput::close, "close"}}) {
    file.calls.clear();
    ASSERT_TRUE(out.write("x"));
    ASSERT_TRUE((out.*call)());
    EXPECT_EQ(file.calls, (Calls{"write x", name}));
  }
}

TEST(GatheredOutput, ARefusalComesFromTheCallThatHandsTheBytesOn) {
  PieceFile file;
  std::string buffer;
  GatheredOutput out(file, buffer, 8);
  ASSERT_TRUE(out.write("abc"));
  file.refuse = true;
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(buffer.empty());
  ASSERT_TRUE(out.write("abc"));
  EXPECT_FALSE(out.close());  // closed all the same
  EXPECT_EQ(file.calls, Calls{"close"});
}

}  // namespace
}  // namespace tolmere
