#include "board/board_files.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "board/display_order.h"
#include "board/file_naming.h"
#include "platform/interrupt.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// What the writing pass keeps between articles; it lives for one call of
// write_board_files.
struct Pass {
  Pass(FileSystem& f, ArticleTable& t, const fs::path& dir, BoardReport& r, BoardChanges& c)
      : files(f), table(t), report(r), changes(c), work_dir(dir), naming(data_dir_of(dir)) {}

  FileSystem& files;
  ArticleTable& table;
  BoardReport& report;
  BoardChanges& changes;  // this run's article files, to remove on failure
  fs::path work_dir;
  FileNaming naming;
  DisplayOrder order;
  std::unique_ptr<PendingFile> index;
  std::unique_ptr<PendingFile> count;
  std::vector<bool> written = std::vector<bool>(kTableSize, false);
  BoardSummary summary;
  bool failed = false;

  void fail(FileFailure failure, const fs::path& path) {
    failed = true;
    report.file_failed(failure, path);
  }
};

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
      record.file_stem.view(),
      record.date_text.view(),
      record.ip.view(),
      record.domain.view(),
      record.name.view(),
      record.email.view(),
      "<br>",
      record.subject.view(),
      body,
      record.filename.view(),
      std::string_view(),
  };
  out.write("|");
  for (std::string_view field : fields) {
    emit_escaped(out, field);
    out.write("|");
  }
  out.write("||\n");
}

// Starts the new index.cgi or count.cgi under a temporary name, with the
// permission bits of the file it will replace, and writes its marker line.
std::unique_ptr<PendingFile> start_board_file(Pass& pass, std::string_view name) {
  const fs::path target = join_path(pass.work_dir, name);
  const bool replaces = pass.files.entry_exists(target);
  std::unique_ptr<PendingFile> pending =
      PendingFile::create(pass.files, target, replaces ? &target : nullptr);
  if (!pending) {
    pass.fail(FileFailure::kNotCreated, target);
    return nullptr;
  }
  pending->out().write(kMarkerLine);
  return pending;
}

void write_line(const std::unique_ptr<PendingFile>& file, std::string_view line) {
  if (file) file->out().write(line);
}

void count_article(Pass& pass, const ArticleRecord& record, std::int32_t number) {
  BoardSummary& summary = pass.summary;
  ++summary.written;
  pass.written[static_cast<std::size_t>(number)] = true;
  const std::int32_t parent = record.thread;
  if (parent == 0) {
    ++summary.threads;
  } else {
    ++summary.replies;
    // Replies stand behind their parent in display order, so a parent that
    // is written at all has been written by now.
    const bool parent_written =
        parent >= 1 && parent < number && pass.written[static_cast<std::size_t>(parent)];
    if (!parent_written) ++summary.orphan_replies;
  }
  for (std::size_t field = 0; field < kCutFieldCount; ++field) {
    if (record.was_cut(static_cast<CutField>(field))) summary.cut[field].add(number);
  }
}

void write_article(Pass& pass, std::int32_t number) {
  ArticleRecord& record = pass.table.record(number);
  ArticleFile file =
      create_article_file(pass.naming, pass.files, record.file_stem, record.date_digits.view());
  if (file.outcome == ArticleFileOutcome::kUnnamed) {
    pass.report.article_deleted(number);
    ++(record.number == number ? pass.summary.undated : pass.summary.absent);
    return;
  }
  if (file.outcome == ArticleFileOutcome::kDateUsedUp) {
    pass.failed = true;
    pass.report.date_used_up(number, record.file_stem.view());
    ++pass.summary.date_used_up;
    return;
  }
  if (file.outcome == ArticleFileOutcome::kFailed) pass.fail(FileFailure::kNotCreated, file.path);

  std::vector<fs::path>& created = pass.changes.created;
  if (file.file) created.push_back(std::move(file.path));  // into room reserved before: no allocation

  write_line(pass.index, std::string(record.file_stem.view()) + "|\n");
  if (file.file) {
    write_article_line(*file.file, record);
    if (!file.file->close()) pass.fail(FileFailure::kNotWritten, created.back());
  }
  write_line(pass.count, count_line(record.access));
  count_article(pass, record, number);
}

// Flushes the article files, then the new index.cgi and count.cgi, to the
// disk. False at the first failure, which is reported.
bool flush_board(Pass& pass) {
  for (std::unique_ptr<PendingFile>* file : {&pass.count, &pass.index}) {
    if (!(*file)->finish()) {
      pass.fail(FileFailure::kNotWritten, (*file)->target());
      return false;
    }
  }
  const fs::path data = pass.naming.data_dir;
  if (!pass.files.sync_file_system(data) || !pass.files.sync_directory(data)) {
    pass.fail(FileFailure::kNotSynced, data);
    return false;
  }
  return true;
}

// Removes what this run wrote: the pending index.cgi and count.cgi and every
// article file it created.
void roll_back(Pass& pass) {
  for (std::unique_ptr<PendingFile>* file : {&pass.index, &pass.count}) {
    if (*file && !(*file)->abandon()) pass.fail(FileFailure::kNotRemoved, (*file)->temporary_path());
    file->reset();
  }
  remove_created_files(pass.files, pass.changes, pass.report);
}

// Puts the new count.cgi and then index.cgi in place. Should the second
// rename fail, count.cgi is given back its old bytes so that the two stay
// the old pair.
bool put_in_place(Pass& pass) {
  const fs::path count_path = pass.count->target();
  std::optional<std::string> old_count;
  if (pass.files.entry_exists(count_path)) {
    old_count = read_whole_file(pass.files, count_path);
    if (!old_count) {
      pass.fail(FileFailure::kNotReplaced, count_path);
      return false;
    }
  }
  if (!pass.count->commit()) {
    pass.fail(FileFailure::kNotReplaced, count_path);
    return false;
  }
  if (pass.index->commit()) return true;
  pass.fail(FileFailure::kNotReplaced, pass.index->target());
  const bool restored = old_count
                            ? replace_file(pass.files, count_path,
                                           [&old_count](OutputFile& out) { return out.write(*old_count); }) !=
                                  ReplaceOutcome::kFailed
                            : pass.files.remove(count_path);
  if (!restored) pass.fail(FileFailure::kNotReplaced, count_path);
  return false;
}

}  // namespace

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

void remove_created_files(FileSystem& files, BoardChanges& changes, BoardReport& report) {
  for (const fs::path& path : changes.created) {
    if (!files.remove(path)) report.file_failed(FileFailure::kNotRemoved, path);
  }
  changes.created.clear();
}

BoardResult write_board_files(FileSystem& files, ArticleTable& table, const fs::path& work_dir,
                              BoardReport& report, BoardChanges& changes) {
  changes.created.reserve(changes.created.size() + kTableSize);
  Pass pass(files, table, work_dir, report, changes);
  pass.index = start_board_file(pass, kIndexName);
  pass.count = start_board_file(pass, kCountName);

  build_display_order(pass.order, table, table.last_number);
  if (table.last_number > kHighestArticle) {
    report.numbers_above_limit(table.last_number);
    pass.summary.above_limit = table.last_number - kHighestArticle;
  }
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  bool stopped = false;
  for (std::int32_t position = 1; position <= last && !stopped; ++position) {
    stopped = interrupt_requested();
    if (!stopped) write_article(pass, pass.order.at(position));
  }

  BoardResult result;
  bool go_ahead = !stopped && !pass.failed && flush_board(pass);
  // The last moment an interrupt can stop the run: from here on the new
  // board goes into place.
  if (go_ahead && !interrupt_requested()) {
    changes.renaming = true;
    go_ahead = put_in_place(pass);
  } else {
    go_ahead = false;
  }
  if (!go_ahead) {
    roll_back(pass);
    result.outcome = BoardOutcome::kLeftAsItWas;
  } else {
    changes.in_place = true;
    if (files.sync_directory(work_dir)) {
      result.outcome = BoardOutcome::kReplaced;
    } else {
      report.file_failed(FileFailure::kNotSynced, work_dir);
      result.outcome = BoardOutcome::kReplacedNotFlushed;
    }
  }
  result.summary = std::move(pass.summary);
  return result;
}

}  // namespace tolmere
