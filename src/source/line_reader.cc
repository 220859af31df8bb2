/*
 * Cuts a file into physical lines from a 64 KiB buffer: next() appends unread bytes up to an LF to
 * the caller's string, and refill() runs only once the buffer is used up.
 */
#include "source/line_reader.h"

#include <cstring>

namespace tolmere {

namespace {
constexpr std::size_t kReadChunk = 1 << 16;
}

LineReader::LineReader(InputFile& file) : file_(file), buffer_(kReadChunk) {}

bool LineReader::refill() {
  if (at_end_ || failed_) return false;
  const HostResult<std::size_t> got = file_.read(buffer_.data(), buffer_.size());
  if (!got) {
    failed_ = true;
    return false;
  }
  if (*got == 0) {
    at_end_ = true;
    return false;
  }
  begin_ = 0;
  end_ = *got;
  return true;
}

ReadStatus LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !refill()) break;
    const std::size_t want = end_ - begin_;
    const char* from = buffer_.data() + begin_;
    const void* lf = std::memchr(from, '\n', want);
    // With "ab\ncd" unread, this takes 3 bytes, LF included; without an LF, the whole rest, and
    // the loop refills.
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : want;
    line.append(from, take);
    begin_ += take;
    if (lf) return ReadStatus::kLine;
  }
  // An error leaves the partial line in `line`. A last line without an LF still returns kLine; the
  // next call gives kEnd.
  if (failed_) return ReadStatus::kError;
  return line.empty() ? ReadStatus::kEnd : ReadStatus::kLine;
}

}  // namespace tolmere
