// Writing the target board's files: index.cgi, count.cgi and one article file
// per article in `data`, in display order.
#ifndef TOLMERE_BOARD_BOARD_FILES_H_
#define TOLMERE_BOARD_BOARD_FILES_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "board/display_order.h"
#include "board/file_naming.h"
#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

inline constexpr std::string_view kMarkerLine = "<!--EOF-->\n";

// How the writer tells its caller what went wrong while it goes on. Every
// call comes at the moment the matter is found.
class BoardReport {
 public:
  virtual ~BoardReport() = default;
  // An article with no convertible stem (no date, a short date, or every
  // number of its date taken): nothing of it is written.
  virtual void article_deleted(std::int32_t number) = 0;
  // Once, before the first article, when last_number is above 9,999.
  virtual void numbers_above_limit(std::int32_t last_number) = 0;
  // A board file or article file that could not be created.
  virtual void file_not_created(const std::filesystem::path& path) = 0;
  // A board file or article file whose writing or closing failed.
  virtual void file_not_written(const std::filesystem::path& path) = 0;
};

// What the writing pass keeps between articles.
struct BoardState {
  explicit BoardState(const std::filesystem::path& work_dir);

  std::filesystem::path work_dir;
  DisplayOrder order;
  FileNaming naming;
  std::unique_ptr<OutputFile> index_file;
  std::unique_ptr<OutputFile> count_file;
  std::unique_ptr<OutputFile> article_file;
  bool failed = false;  // some file could not be created, written or closed
};

// Creates index.cgi and count.cgi in work_dir, places the articles 1 to
// last_number (at most 9,999) in display order and writes each one. Every
// position is visited whatever fails on the way, and the two files stay line
// for line in step. Returns 0, or -1 when any file could not be created,
// written or closed.
std::int32_t write_board_files(FileSystem& files, ArticleTable& table, BoardState& board,
                               BoardReport& report);

// Names and writes article `number`: its index line, its article file and its
// count line. Returns 1 when it was written (whether or not its article file
// could be created), 0 when it was reported as deleted.
std::int32_t write_article(FileSystem& files, ArticleTable& table, BoardState& board,
                           BoardReport& report, std::int32_t number);

// Writes `value` with LF as "<br>", "|" as "&#124;" and CR left out; every
// other byte unchanged. Returns false when the stream refused a write.
bool emit_escaped(OutputFile& out, std::string_view value);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_BOARD_FILES_H_
