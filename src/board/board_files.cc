#include "board/board_files.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace tolmere {
namespace {

constexpr std::string_view kIndexName = "index.cgi";
constexpr std::string_view kCountName = "count.cgi";

void write_line(std::unique_ptr<OutputFile>& file, std::string_view text) {
  if (file) file->write(text);
}

std::string count_line(std::int32_t access) {
  std::array<char, 16> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), access);
  (void)error;
  std::string line(digits.data(), end);
  line.push_back('\n');
  return line;
}

void write_article_line(OutputFile& out, const ArticleRecord& record) {
  const std::string_view body = record.text ? std::string_view(*record.text) : std::string_view();
  const std::string_view fields[] = {
      record.file_stem.view(), record.date_text.view(), record.ip.view(),
      record.domain.view(),    record.name.view(),      record.email.view(),
      "<br>",                  record.subject.view(),   body,
      record.filename.view(),  std::string_view(),
  };
  out.write("|");
  for (std::string_view field : fields) {
    emit_escaped(out, field);
    out.write("|");
  }
  out.write("||\n");
}

std::unique_ptr<OutputFile> create_board_file(FileSystem& files, BoardState& board,
                                              BoardReport& report, std::string_view name) {
  const std::filesystem::path path = join_path(board.work_dir, name);
  std::unique_ptr<OutputFile> file = files.create_or_truncate(path);
  if (!file) {
    board.failed = true;
    report.file_not_created(path);
    return nullptr;
  }
  file->write(kMarkerLine);
  return file;
}

void close_board_file(BoardState& board, BoardReport& report, std::unique_ptr<OutputFile>& file,
                      std::string_view name) {
  if (!file) return;
  if (!file->close()) {
    board.failed = true;
    report.file_not_written(join_path(board.work_dir, name));
  }
  file.reset();
}

}  // namespace

BoardState::BoardState(const std::filesystem::path& dir)
    : work_dir(dir), naming(join_path(dir, "data")) {}

bool emit_escaped(OutputFile& out, std::string_view value) {
  bool ok = true;
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\n' && c != '\r' && c != '|') continue;
    if (i > run_start) ok = out.write(value.substr(run_start, i - run_start)) && ok;
    if (c == '\n') ok = out.write("<br>") && ok;
    if (c == '|') ok = out.write("&#124;") && ok;
    run_start = i + 1;
  }
  if (value.size() > run_start) ok = out.write(value.substr(run_start)) && ok;
  return ok;
}

std::int32_t write_article(FileSystem& files, ArticleTable& table, BoardState& board,
                           BoardReport& report, std::int32_t number) {
  ArticleRecord& record = table.record(number);
  const std::string_view date = record.date_digits.view();
  std::optional<std::int32_t> sequence = make_file_stem(board.naming, files, record.file_stem, date);

  CreatedFile created;
  while (sequence && record.file_stem.size() == kStemLength) {
    const std::filesystem::path path = article_path(board.naming.data_dir, record.file_stem.view());
    created = files.create_exclusive(path);
    if (created.outcome != CreateOutcome::kNameTaken) {
      if (created.outcome == CreateOutcome::kFailed) {
        board.failed = true;
        report.file_not_created(path);
      }
      break;
    }
    // Something took the name between the probe and the create: go on with
    // the next free number.
    sequence = make_file_stem(board.naming, files, record.file_stem, date, *sequence + 1);
  }

  if (record.file_stem.size() < kStemLength) {
    report.article_deleted(number);
    return 0;
  }

  write_line(board.index_file, std::string(record.file_stem.view()) + "|\n");

  board.article_file = std::move(created.file);
  if (board.article_file) {
    write_article_line(*board.article_file, record);
    if (!board.article_file->close()) {
      board.failed = true;
      report.file_not_written(article_path(board.naming.data_dir, record.file_stem.view()));
    }
    board.article_file.reset();
  }
  note_stem_outcome(board.naming, date, *sequence, created.outcome == CreateOutcome::kCreated);

  write_line(board.count_file, count_line(record.access));
  return 1;
}

std::int32_t write_board_files(FileSystem& files, ArticleTable& table, BoardState& board,
                               BoardReport& report) {
  board.index_file = create_board_file(files, board, report, kIndexName);
  board.count_file = create_board_file(files, board, report, kCountName);

  build_display_order(board.order, table, table.last_number);
  if (table.last_number > kHighestArticle) report.numbers_above_limit(table.last_number);

  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t position = 1; position <= last; ++position) {
    write_article(files, table, board, report, board.order.at(position));
  }

  close_board_file(board, report, board.index_file, kIndexName);
  close_board_file(board, report, board.count_file, kCountName);
  return board.failed ? -1 : 0;
}

}  // namespace tolmere
