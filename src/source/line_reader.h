// Reading a source file one physical line at a time.
#ifndef TOLMERE_SOURCE_LINE_READER_H_
#define TOLMERE_SOURCE_LINE_READER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tolmere {

// The longest piece of a line read at once; a longer line comes as several
// pieces, each handled as a line of its own.
inline constexpr std::size_t kLinePiece = 2'095'999;

enum class ReadStatus {
  kLine,   // a line (or piece) was read
  kEnd,    // the file has no more bytes
  kError,  // the host reported a read error
};

// Hands out the physical lines of an input file: the bytes up to and
// including the next LF, or kLinePiece bytes when no LF comes within them, or
// at the end of the file the bytes that are left. The file must outlive the
// reader.
class LineReader {
 public:
  explicit LineReader(InputFile& file, std::size_t piece = kLinePiece);

  // Replaces the content of `line` with the next physical line. Every byte,
  // zero bytes included, is kept; the size of `line` is the line's length.
  // After kEnd or kError every later call returns the same.
  ReadStatus next(std::string& line);

 private:
  bool refill();

  InputFile& file_;
  std::size_t piece_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_LINE_READER_H_
