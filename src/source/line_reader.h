// Reading a source file one physical line at a time.
#ifndef TOLMERE_SOURCE_LINE_READER_H_
#define TOLMERE_SOURCE_LINE_READER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tolmere {

enum class ReadStatus {
  kLine,   // a line (or piece) was read
  kEnd,    // the file has no more bytes
  kError,  // the host reported a read error
};

// Reads the physical lines of an input file: the bytes up to and
// including the next LF, or at the end of the file the bytes that are left.
// A line of any length comes whole. The file must outlive the reader.
class LineReader {
 public:
  explicit LineReader(InputFile& file);

  // Replaces the content of `line` with the next physical line. Every byte,
  // zero bytes included, is kept; the size of `line` is the line's length.
  // After kEnd or kError every later call returns the same.
  ReadStatus next(std::string& line);

 private:
  bool refill();

  InputFile& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_LINE_READER_H_
