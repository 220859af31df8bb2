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
#include "source/byte_scan.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// What the writing pass keeps between articles; it lives for one call of
// write_board_files.
struct Pass {
  Pass(FileSystem& f, ArticleTable& t, Directory& b, Directory& d, const OldBoard& o, BoardReport& r,
       BoardChanges& c)
      : files(f), table(t), report(r), changes(c), board(b), data(d), old(o), naming(d) {}

  FileSystem& files;
  ArticleTable& table;
  BoardReport& report;
  BoardChanges& changes;  // this run's article files, to remove on failure
  Directory& board;
  Directory& data;
  const OldBoard& old;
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
// permission bits, owner and group of the file it will replace, and writes
// its marker line.
std::unique_ptr<PendingFile> start_board_file(Pass& pass, std::string_view name,
                                              const std::optional<FileIdentity>& old) {
  std::unique_ptr<PendingFile> pending =
      PendingFile::create(pass.files, pass.board, name, old ? &*old : nullptr);
  if (!pending) {
    pass.fail(FileFailure::kNotCreated, pass.board.entry(name));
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
    if (record.was_cut(static_cast<CutField>(field))) summary.cut[field].add_keeping_lowest(number);
  }
  if (record.irregular_date) summary.irregular_dates.add_keeping_lowest(number);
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

  // Into room reserved before, and moved: no allocation.
  if (file.file) pass.changes.created.push_back(std::move(file.name));

  write_line(pass.index, std::string(record.file_stem.view()) + "|\n");
  if (file.file) {
    write_article_line(*file.file, record);
    if (!file.file->close()) pass.fail(FileFailure::kNotWritten, file.path);
  }
  write_line(pass.count, count_line(record.access));
  count_article(pass, record, number);
}

// Flushes the article files, then the new index.cgi and count.cgi, to the
// disk. False at the first failure, which is reported.
bool flush_board(Pass& pass) {
  for (std::unique_ptr<PendingFile>* file : {&pass.count, &pass.index}) {
    if (!(*file)->finish()) {
      pass.fail(FileFailure::kNotWritten, (*file)->target_path());
      return false;
    }
  }
  if (!pass.files.sync_file_system(pass.data) || !pass.files.sync_directory(pass.data)) {
    pass.fail(FileFailure::kNotSynced, pass.data.path());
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
  remove_created_files(pass.files, pass.data, pass.changes, pass.report);
}

// The old count.cgi, kept under a name of its own in the hidden directory
// while the two renames are made, so that a failed index.cgi rename can put
// it back by a rename. Made before the renames; discarded when done.
class KeptCount {
 public:
  explicit KeptCount(Pass& pass)
      : pass_(pass), hidden_(pass.changes.hidden), name_(pass.changes.kept_count) {}
  KeptCount(const KeptCount&) = delete;
  KeptCount& operator=(const KeptCount&) = delete;

  // Removes the kept file, if any; a failure is reported (the board is what the
  // renames made it either way).
  void discard() {
    if (!hidden_ || name_.empty()) return;
    if (!pass_.files.remove(*hidden_, name_)) {
      pass_.report.file_failed(FileFailure::kNotRemoved, hidden_->entry(name_));
    }
    name_.clear();
  }

  // Keeps the count.cgi of `old`: a hard link to the very file, or where
  // the host has none, a copy made through the file opened without following
  // a link. Either is checked to be that same file. False (and reported) on
  // failure.
  bool keep(const FileIdentity& old) {
    if (!open_hidden_directory()) return false;
    const std::string name = replacement_name();
    if (pass_.files.link_entry(pass_.board, kCountName, *hidden_, name)) {
      name_ = name;
      const EntryInfo kept = pass_.files.entry_info(*hidden_, name_);
      if (kept.kind == EntryKind::kRegular && same_file(kept.identity, old)) return true;
    } else if (copy(old, name)) {
      return true;
    }
    pass_.fail(FileFailure::kNotReplaced, pass_.board.entry(kCountName));
    return false;
  }

  // Renames the kept file back over count.cgi.
  bool put_back() { return put_back_count(pass_.files, pass_.board, pass_.changes); }

 private:
  bool open_hidden_directory() {
    OpenedSubdirectory found = pass_.files.open_subdirectory(pass_.board, kHiddenDirName, LinkRule::kNone);
    if (found.outcome == SubdirectoryOutcome::kAbsent) {
      Opened<Directory> made = pass_.files.make_directory(pass_.board, kHiddenDirName, 0700);
      hidden_ = std::move(made.handle);
    } else {
      hidden_ = std::move(found.directory);
    }
    if (hidden_) return true;
    pass_.fail(FileFailure::kNotCreated, pass_.board.entry(kHiddenDirName));
    return false;
  }

  // Copies the old count.cgi under `name`; on the way the file is looked at
  // only through what was opened.
  bool copy(const FileIdentity& old, const std::string& name) {
    Opened<InputFile> source = pass_.files.open_read(pass_.board, kCountName);
    if (!source) return false;
    const HostResult<FileIdentity> opened = source->identity();
    if (!opened || !same_file(*opened, old)) return false;
    const std::optional<std::string> bytes = read_rest(*source.handle);
    if (!bytes) return false;
    CreatedFile created = pass_.files.create_exclusive(*hidden_, name);
    if (!created.file) return false;
    name_ = name;
    return created.file->take_attributes(old) && created.file->write(*bytes) && created.file->sync() &&
           created.file->close();
  }

  Pass& pass_;
  // Kept in the pass's BoardChanges, so that a run cut short between the
  // renames can still put the old count.cgi back.
  std::unique_ptr<Directory>& hidden_;
  std::string& name_;  // of the kept file in the hidden directory; empty when none
};

// Puts the new count.cgi and then index.cgi in place. Should the second
// rename fail, the old count.cgi is put back (or the new one removed, when
// there was none) so that the two stay the old pair.
BoardOutcome put_in_place(Pass& pass) {
  KeptCount kept(pass);
  if (pass.old.count && !kept.keep(*pass.old.count)) {  // reported already
    kept.discard();
    return BoardOutcome::kLeftAsItWas;
  }
  if (!pass.count->commit()) {
    pass.fail(FileFailure::kNotReplaced, pass.count->target_path());
    kept.discard();
    return BoardOutcome::kLeftAsItWas;
  }
  pass.changes.count_replaced = true;
  if (pass.index->commit()) {
    pass.changes.in_place = true;
    kept.discard();
    return BoardOutcome::kReplaced;
  }
  // Put back before anything is reported, which may allocate.
  const bool restored = kept.put_back();
  pass.fail(FileFailure::kNotReplaced, pass.index->target_path());
  if (!restored) {
    // The kept file is then the one copy of the old count.cgi: it stays.
    pass.fail(FileFailure::kNotReplaced, pass.board.entry(kCountName));
    return BoardOutcome::kNotRestored;
  }
  kept.discard();
  return BoardOutcome::kLeftAsItWas;
}

}  // namespace

bool emit_escaped(OutputFile& out, std::string_view value) {
  bool ok = true;
  for (;;) {
    const std::size_t run = find_first_of_bytes<'\n', '\r', '|'>(value.data(), value.size());
    if (run > 0) ok = out.write(value.substr(0, run)) && ok;
    if (run == value.size()) return ok;
    if (value[run] == '\n') ok = out.write("<br>") && ok;
    if (value[run] == '|') ok = out.write("&#124;") && ok;
    value.remove_prefix(run + 1);
  }
}

bool put_back_count(FileSystem& files, Directory& board, BoardChanges& changes) {
  if (!changes.count_replaced || changes.in_place) return true;
  const bool put_back = changes.kept_count.empty()
                            ? files.remove(board, kCountName).ok()
                            : files.rename_over(*changes.hidden, changes.kept_count, board, kCountName).ok();
  if (!put_back) return false;
  changes.kept_count.clear();
  changes.count_replaced = false;
  return true;
}

void remove_created_files(FileSystem& files, Directory& data, BoardChanges& changes, BoardReport& report) {
  for (const std::string& name : changes.created) {
    if (!files.remove(data, name)) report.file_failed(FileFailure::kNotRemoved, data.entry(name));
  }
  changes.created.clear();
}

BoardResult write_board_files(FileSystem& files, ArticleTable& table, Directory& board, Directory& data,
                              const OldBoard& old, BoardReport& report, BoardChanges& changes) {
  changes.created.reserve(changes.created.size() + kTableSize);
  Pass pass(files, table, board, data, old, report, changes);
  pass.index = start_board_file(pass, kIndexName, old.index);
  pass.count = start_board_file(pass, kCountName, old.count);

  build_display_order(pass.order, table, table.last_number);
  if (table.last_number > kHighestArticle) {
    report.numbers_above_limit(table.last_number);
    pass.summary.above_limit = table.last_number - kHighestArticle;
  }
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  bool stopped = false;
  for (std::int32_t position = 1; position <= last && !stopped; ++position) {
    stopped = interrupt_requested();
    if (stopped) break;
    write_article(pass, pass.order.at(position));
    report.articles_visited(position, last);
  }

  BoardResult result;
  // The last moment an interrupt can stop the run: from here on the new
  // board goes into place.
  const bool go_ahead = !stopped && !pass.failed && flush_board(pass) && !interrupt_requested();
  result.outcome = BoardOutcome::kLeftAsItWas;
  if (go_ahead) {
    changes.renaming = true;
    changes.written = pass.summary.written;
    changes.not_converted = pass.summary.not_converted();
    result.outcome = put_in_place(pass);
  }
  if (result.outcome == BoardOutcome::kReplaced) {
    if (!files.sync_directory(board)) {
      report.file_failed(FileFailure::kNotSynced, board.path());
      result.outcome = BoardOutcome::kReplacedNotFlushed;
    }
  } else {
    roll_back(pass);
  }
  result.summary = std::move(pass.summary);
  return result;
}

}  // namespace tolmere
