#include "board/board_files.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "board/display_order.h"
#include "board/file_naming.h"
#include "board/journal_writer.h"
#include "board/kept_file.h"
#include "board/kept_lines.h"
#include "board/undo_record.h"
#include "board/own_records.h"
#include "board/playback.h"
#include "platform/gathered_output.h"
#include "platform/hashing_file.h"
#include "platform/interrupt.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"
#include "source/byte_scan.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// How many article files the writing pass makes between two starts of the
// host's write-back.
constexpr std::int32_t kArticlesPerWriteBack = 1000;

// What escaping writes for a line feed and a bar.
constexpr std::string_view kEscapedLineFeed = "<br>";
constexpr std::string_view kEscapedBar = "&#124;";
// What follows the stem on an index line.
constexpr std::string_view kIndexLineEnd = "|\n";

// How many bytes of an article file's line are handed on in one write.
constexpr std::size_t kGatheredBytes = std::size_t{64} << 10;

// What the writing pass keeps between articles; it lives for one call of
// write_board_files.
struct Pass {
  Pass(FileSystem& f, ArticleTable& t, Directory& b, Directory& d, const OldBoard& o, RunReport& r,
       BoardChanges& c)
      : files(f), table(t), report(r), changes(c), board(b), data(d), old(o), naming(d) {}

  FileSystem& files;
  ArticleTable& table;
  RunReport& report;
  BoardChanges& changes;  // this run's article files, to remove on failure
  Directory& board;
  Directory& data;
  const OldBoard& old;
  FileNaming naming;
  DisplayOrder order;
  std::unique_ptr<PendingFile> index;
  std::unique_ptr<PendingFile> count;
  std::vector<bool> written = std::vector<bool>(kTableSize, false);  // articles written, by number
  BoardSummary summary;
  bool failed = false;
  // An article file failed: the board is not replaced, so the articles after
  // it are only named and counted, and the one failure is the one line.
  bool stopped_writing = false;
  std::string gathered;  // the buffer of each article file's GatheredOutput
  // The permission bits of the article files, where the host's are not theirs.
  std::optional<std::uint32_t> article_mode = article_file_mode(old);

  void fail(FileFailure failure, const fs::path& path, const HostStatus& reason) {
    failed = true;
    report.file_failed(failure, path, reason);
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

// The eleven fields of an article line, in their order, the stem `stem`.
std::array<std::string_view, 11> article_fields(const ArticleRecord& record, std::string_view stem) {
  const std::string_view body = record.text ? std::string_view(*record.text) : std::string_view();
  return {stem,
          record.date_text.view(),
          record.ip.view(),
          record.domain.view(),
          record.name.view(),
          record.email.view(),
          "<br>",
          record.subject.view(),
          body,
          record.filename.view(),
          std::string_view()};
}

// The line's own bytes beside its fields: the bar before them, and after them.
constexpr std::string_view kLineStart = "|";
constexpr std::string_view kFieldEnd = "|";
constexpr std::string_view kLineEnd = "||\n";

void write_article_line(OutputFile& out, const ArticleRecord& record) {
  out.write(kLineStart);
  for (std::string_view field : article_fields(record, record.file_stem.view())) {
    emit_escaped(out, field);
    out.write(kFieldEnd);
  }
  out.write(kLineEnd);
}

// Starts the new index.cgi or count.cgi under a temporary name, with the
// permission bits, owner and group of the file it will replace, and writes
// its marker line.
std::unique_ptr<PendingFile> start_board_file(Pass& pass, std::string_view name,
                                              const std::optional<FileIdentity>& old, BoardFileRole role) {
  JournalWriter* journal = pass.changes.progress.journal();
  std::optional<JournalTemporaries> temporaries;
  if (journal) temporaries.emplace(*journal, TemporaryPlace::kBoard);
  HostStatus refused;
  std::unique_ptr<PendingFile> pending = PendingFile::create(
      pass.files, pass.board, name, old ? &*old : nullptr, &refused, temporaries ? &*temporaries : nullptr);
  if (pending && journal &&
      !journal->enter_board_file(role, pending->temporary_path(), pending->identity())) {
    refused = journal->refusal();
    pending.reset();
  }
  if (!pending) {
    pass.fail(FileFailure::kNotCreated, pass.board.entry(name), refused);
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

// Enters the article file just created in the journal, by its name and
// identity. True when there is no journal.
bool enter_created(Pass& pass, const CreatedArticle& created) {
  JournalWriter* journal = pass.changes.progress.journal();
  if (!journal) return true;
  JournalRecord record;
  record.kind = RecordKind::kCreated;
  record.number = created.number;
  record.name = created.name;
  record.identity = created.identity;
  return journal->enter(record);
}

// Enters the closed article file's size and hash in the journal, to go to
// the host with the next record: a run killed before then has entered the
// file's identity, by which the recovery removes it whatever it holds.
bool enter_closed(Pass& pass, const CreatedArticle& created) {
  JournalWriter* journal = pass.changes.progress.journal();
  if (!journal) return true;
  JournalRecord record;
  record.kind = RecordKind::kClosed;
  record.name = created.name;
  record.size = created.size;
  record.hash = created.hash;
  return journal->enter_with_next(record);
}

// The journal could not take a record: reported, and nothing more is
// written.
void journal_failed(Pass& pass) {
  pass.fail(FileFailure::kNotWritten, pass.changes.progress.journal()->path(), pass.changes.progress.journal()->refusal());
  pass.stopped_writing = true;
}

// Moves the run to `stage` (run_progress.h), entered in the journal and with
// `flush` put on the disk. A failure of the journal is reported. True when
// there is no journal.
bool move_to(Pass& pass, RunStage stage, bool flush) {
  if (pass.changes.progress.move_to(stage, flush)) return true;
  if (pass.changes.progress.journal()) journal_failed(pass);
  return false;
}

// Gives the article file just created, of `made`, the pass's mode where
// the host gave it other bits. Its owner and group stay its own.
HostStatus give_article_mode(Pass& pass, OutputFile& file, const FileIdentity& made) {
  if (!pass.article_mode || (made.mode & 07777) == *pass.article_mode) return HostStatus();
  FileIdentity like = made;
  like.mode = *pass.article_mode;
  return file.take_attributes(like);
}

void write_article(Pass& pass, std::int32_t number) {
  ArticleRecord& record = pass.table.record(number);
  const std::string_view date = record.date_digits.view();
  ArticleFile file = pass.stopped_writing ? name_article_file(pass.naming, pass.files, record.file_stem, date)
                                          : create_article_file(pass.naming, pass.files, record.file_stem,
                                                                date, pass.changes.progress.journal());
  if (file.outcome == ArticleFileOutcome::kUnnamed) {
    pass.report.article_deleted(number);
    if (record.number == number) {
      pass.summary.undated.push_back(number);
    } else {
      ++pass.summary.absent;
    }
    return;
  }
  if (file.outcome == ArticleFileOutcome::kDateUsedUp) {
    pass.failed = true;
    pass.report.date_used_up(number, record.file_stem.view());
    ++pass.summary.date_used_up;
    return;
  }
  if (file.outcome == ArticleFileOutcome::kNamed) {
    count_article(pass, record, number);
    return;
  }
  if (file.outcome == ArticleFileOutcome::kFailed) {
    // Refused by the journal before the create, or by the host.
    if (pass.changes.progress.journal() && pass.changes.progress.journal()->failed()) {
      journal_failed(pass);
    } else {
      pass.fail(FileFailure::kNotCreated, pass.data.entry(file.name), file.status);
    }
    pass.stopped_writing = true;
    count_article(pass, record, number);
    return;
  }

  const HostResult<FileIdentity> identity = file.file->identity();
  // Into room reserved before, and moved: no allocation.
  pass.changes.created.push_back(CreatedArticle{std::move(file.name), FileKey{}, 0, 0, false, number});
  if (identity) {
    pass.changes.created.back().identity = key_of(*identity);
    if (!enter_created(pass, pass.changes.created.back())) journal_failed(pass);
    const HostStatus moded = give_article_mode(pass, *file.file, *identity);
    if (!moded && !pass.stopped_writing) {
      pass.fail(FileFailure::kNotWritten, pass.data.entry(pass.changes.created.back().name), moded);
      pass.stopped_writing = true;
    }
  } else {
    pass.fail(FileFailure::kNotWritten, pass.data.entry(pass.changes.created.back().name), identity.status());
    pass.stopped_writing = true;
  }

  write_line(pass.index, std::string(record.file_stem.view()).append(kIndexLineEnd));
  HashingOutputFile out(std::move(file.file));
  // The line's many pieces go to the file, and through its hash, in a few writes.
  GatheredOutput gathered(out, pass.gathered, kGatheredBytes);
  write_article_line(gathered, record);
  HostStatus closed = gathered.close();
  // A write refused on the way fails the file, whatever the close answers.
  if (closed && out.failed()) closed = out.refusal();
  if (closed) {
    CreatedArticle& created = pass.changes.created.back();
    created.size = out.size();
    created.hash = out.hash();
    created.closed = true;
    if (!enter_closed(pass, created) && !pass.stopped_writing) journal_failed(pass);
  } else if (!pass.stopped_writing) {
    pass.fail(FileFailure::kNotWritten, pass.data.entry(pass.changes.created.back().name), closed);
    pass.stopped_writing = true;
  }
  write_line(pass.count, count_line(record.access));
  count_article(pass, record, number);
}

// Flushes the new count.cgi and index.cgi, then the article files, to the
// disk. False when any failed; each of the two board files that failed is
// reported, and then nothing else is flushed.
bool flush_board(Pass& pass) {
  bool finished = true;
  for (std::unique_ptr<PendingFile>* file : {&pass.count, &pass.index}) {
    const HostStatus done = (*file)->finish();
    if (!done) {
      pass.fail(FileFailure::kNotWritten, (*file)->target_path(), done);
      finished = false;
    }
  }
  if (!finished) return false;
  HostStatus synced = pass.files.sync_file_system(pass.data);
  if (synced) synced = pass.files.sync_directory(pass.data);
  if (!synced) {
    pass.fail(FileFailure::kNotSynced, pass.data.path(), synced);
    return false;
  }
  pass.changes.new_index = pass.index->content();
  pass.changes.new_count = pass.count->content();
  return true;
}

// An old board file, kept under a name of its own in the hidden directory
// while the two renames are made: the old count.cgi, so that a failed
// index.cgi rename can put it back by a rename, and both, for an undo of
// the run once the new board is in place. Made before the renames.
class KeptBoardFile {
 public:
  KeptBoardFile(Pass& pass, std::string_view board_name, std::string& kept_name, FileKey& kept_identity)
      : pass_(pass), board_name_(board_name), name_(kept_name), identity_(kept_identity) {}
  KeptBoardFile(const KeptBoardFile&) = delete;
  KeptBoardFile& operator=(const KeptBoardFile&) = delete;

  // Keeps the board file of `old` (keep_file). False (and reported) on failure.
  bool keep(const FileIdentity& old) {
    std::unique_ptr<Directory>& hidden = pass_.changes.hidden;
    if (!hidden) {
      Opened<Directory> opened = open_hidden_directory(pass_.files, pass_.board);
      if (!opened) {
        pass_.fail(FileFailure::kNotCreated, pass_.board.entry(kHiddenDirName), opened.status);
        return false;
      }
      hidden = std::move(opened.handle);
    }
    if (pass_.changes.run.empty()) pass_.changes.run = new_run_tag();
    std::string name = kept_name(board_name_, pass_.changes.run);
    // Named in the journal before it is made, so that a run killed at any
    // moment leaves nothing that the next run cannot find.
    JournalWriter* journal = pass_.changes.progress.journal();
    if (journal && !journal->enter_temporary(TemporaryPlace::kHidden, hidden->entry(name))) {
      journal_failed(pass_);
      return false;
    }
    const HostResult<FileIdentity> kept =
        keep_file(pass_.files, pass_.board, board_name_, old, *hidden, name);
    if (!kept) {
      pass_.fail(FileFailure::kNotReplaced, pass_.board.entry(board_name_), kept.status());
      return false;
    }
    name_ = std::move(name);
    identity_ = key_of(*kept);
    // The old count.cgi is what puts the old pair back should the next run
    // find only count.cgi renamed; both are what an undo puts back.
    const BoardFileRole role = board_name_ == kCountName ? BoardFileRole::kKeptCount : BoardFileRole::kKeptIndex;
    if (journal && !journal->enter_board_file(role, hidden->entry(name_), *kept)) {
      journal_failed(pass_);
      return false;
    }
    return true;
  }

 private:
  Pass& pass_;
  std::string_view board_name_;
  // Kept in the pass's BoardChanges, so that a run cut short between the
  // renames can still put the old count.cgi back.
  std::string& name_;  // of the kept file in the hidden directory; empty when none
  FileKey& identity_;
};

// For a merged run: true when the board's two files still hold what the
// kept lines were read from; otherwise the pass fails, reported once.
bool board_as_read(Pass& pass) {
  if (!pass.old.kept || still_as_read(pass.files, pass.board, *pass.old.kept)) return true;
  if (!pass.failed) pass.report.board_changed();
  pass.failed = true;
  return false;
}

// Puts the new count.cgi and then index.cgi in place. Should the second
// rename fail, the old count.cgi is put back (or the new one removed, when
// there was none) so that the two stay the old pair.
BoardOutcome put_in_place(Pass& pass) {
  BoardChanges& changes = pass.changes;
  KeptBoardFile kept(pass, kCountName, changes.kept_count, changes.kept_count_identity);
  KeptBoardFile kept_index(pass, kIndexName, changes.kept_index, changes.kept_index_identity);
  // Failures are reported already; what the pass kept or prepared goes
  // with the rest of its roll-back (roll_back_in_memory).
  if (!board_as_read(pass)) return BoardOutcome::kLeftAsItWas;
  if (pass.old.count && !kept.keep(*pass.old.count)) return BoardOutcome::kLeftAsItWas;
  if (pass.old.index && !kept_index.keep(*pass.old.index)) return BoardOutcome::kLeftAsItWas;
  if (changes.progress.journal()) {
    const HostStatus prepared = prepare_undo_record(pass.files, pass.board, changes);
    if (!prepared) {
      if (changes.progress.journal()->failed()) {
        journal_failed(pass);
      } else {
        pass.fail(FileFailure::kNotCreated, pass.board.entry(kHiddenDirName), prepared);
      }
      return BoardOutcome::kLeftAsItWas;
    }
  }
  if (!board_as_read(pass)) return BoardOutcome::kLeftAsItWas;
  // From here on the two renames are decided (invariant 7): a run killed in between is
  // completed by the next one.
  if (!move_to(pass, RunStage::kRenaming, true)) return BoardOutcome::kLeftAsItWas;
  const HostStatus count_renamed = pass.count->commit();
  if (!count_renamed) {
    pass.fail(FileFailure::kNotReplaced, pass.count->target_path(), count_renamed);
    return BoardOutcome::kLeftAsItWas;
  }
  changes.progress.move_to(RunStage::kCountRenamed);
  const HostStatus index_renamed = pass.index->commit();
  if (index_renamed) {
    // Both renames made: a failure to say so leaves a journal that a later
    // run completes, which finds nothing left to do.
    changes.progress.move_to(RunStage::kRenamed, true);
    return BoardOutcome::kReplaced;
  }
  // Put back before anything is reported, which may allocate.
  const HostStatus restored = put_back_count(pass.files, pass.board, changes);
  pass.fail(FileFailure::kNotReplaced, pass.index->target_path(), index_renamed);
  if (!restored) {
    // The kept file is then the one copy of the old count.cgi: it stays.
    pass.changes.progress.leave_for_next_run();
    pass.fail(FileFailure::kNotReplaced, pass.board.entry(kCountName), restored);
    return BoardOutcome::kNotRestored;
  }
  return BoardOutcome::kLeftAsItWas;
}

}  // namespace

std::optional<std::uint32_t> article_file_mode(const OldBoard& old) {
  if (!old.index) return std::nullopt;
  return old.index->mode & 0666;
}

std::uint32_t data_directory_mode(const OldBoard& old, std::uint32_t made) {
  const std::uint32_t files = article_file_mode(old).value_or(made & 0666);
  return files | (files & 0444) >> 2;
}

std::uint64_t article_line_size(const ArticleRecord& record) {
  // Every stem a name is given has the same length.
  const std::string stem(kStemLength, '0');
  std::uint64_t size = kLineStart.size() + kLineEnd.size();
  for (std::string_view field : article_fields(record, stem)) {
    size += escaped_size(field) + kFieldEnd.size();
  }
  return size;
}

std::uint64_t index_line_size() { return kStemLength + kIndexLineEnd.size(); }

std::uint64_t count_line_size(std::int32_t access) { return count_line(access).size(); }

std::uint64_t escaped_size(std::string_view value) {
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t run = find_first_of_bytes<'\n', '\r', '|'>(value.data(), value.size());
    size += run;
    if (run == value.size()) return size;
    if (value[run] == '\n') size += kEscapedLineFeed.size();
    if (value[run] == '|') size += kEscapedBar.size();
    value.remove_prefix(run + 1);
  }
}

bool emit_escaped(OutputFile& out, std::string_view value) {
  bool ok = true;
  for (;;) {
    const std::size_t run = find_first_of_bytes<'\n', '\r', '|'>(value.data(), value.size());
    if (run > 0) ok = out.write(value.substr(0, run)) && ok;
    if (run == value.size()) return ok;
    if (value[run] == '\n') ok = out.write(kEscapedLineFeed) && ok;
    if (value[run] == '|') ok = out.write(kEscapedBar) && ok;
    value.remove_prefix(run + 1);
  }
}

BoardSummary expected_summary(const ArticleTable& table) {
  BoardSummary summary;
  if (table.last_number > kHighestArticle) summary.above_limit = table.last_number - kHighestArticle;
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t number = 1; number <= last; ++number) {
    const ArticleRecord& record = table.record(number);
    // As write_article counts an article the naming leaves unnamed.
    if (gets_a_name(record.date_digits.view())) {
      ++summary.written;
    } else if (record.number == number) {
      summary.undated.push_back(number);  // lowest first, as the writer sorts them
    } else {
      ++summary.absent;
    }
  }
  return summary;
}

BoardResult write_board_files(FileSystem& files, ArticleTable& table, Directory& board, Directory& data,
                              const OldBoard& old, RunReport& report, BoardChanges& changes) {
  changes.created.reserve(changes.created.size() + kTableSize);
  // A pass with no run around it begins where a run's pass begins.
  if (changes.progress.stage() == RunStage::kNone) changes.progress.move_to(RunStage::kExportRewritten);
  Pass pass(files, table, board, data, old, report, changes);
  pass.gathered.reserve(kGatheredBytes);
  pass.summary.undated.reserve(kTableSize);
  pass.index = start_board_file(pass, kIndexName, old.index, BoardFileRole::kNewIndex);
  pass.count = start_board_file(pass, kCountName, old.count, BoardFileRole::kNewCount);
  // Without them the board cannot be replaced: the articles are only counted.
  pass.stopped_writing = pass.failed;
  // A merged board lists the articles it kept first, and their names stay theirs.
  if (old.kept) {
    write_line(pass.index, old.kept->index);
    write_line(pass.count, old.kept->count);
    pass.naming.taken = &old.kept->taken;
  }

  build_display_order(pass.order, table, table.last_number);
  if (table.last_number > kHighestArticle) {
    report.numbers_above_limit(table.last_number);
    pass.summary.above_limit = table.last_number - kHighestArticle;
  }
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  // Progress counts the articles to write, not the numbers visited.
  const std::int32_t to_write = articles_to_write(table);
  std::int32_t visited = 0;
  bool stopped = false;
  for (std::int32_t position = 1; position <= last && !stopped; ++position) {
    stopped = interrupt_requested();
    if (stopped) break;
    // No file is made that the journal could not name.
    if (changes.progress.journal() && changes.progress.journal()->failed() && !pass.stopped_writing) journal_failed(pass);
    const std::int32_t number = pass.order.at(position);
    write_article(pass, number);
    if (writes_a_file(table, number)) ++visited;
    report.articles_visited(visited, to_write);
    // The disk takes the files written so far while the next are made.
    if (position % kArticlesPerWriteBack == 0) files.start_write_back(data);
  }
  // Every article file written is entered whole before anything else happens.
  if (changes.progress.journal() && !changes.progress.journal()->failed() && !changes.progress.journal()->hand_over() &&
      !pass.stopped_writing) {
    journal_failed(pass);
  }

  BoardResult result;
  // The last moment an interrupt can stop the run: from here on the new
  // board goes into place.
  const bool go_ahead = !stopped && !pass.failed && flush_board(pass) && !interrupt_requested() &&
                        move_to(pass, RunStage::kBoardFlushed, false);
  result.outcome = BoardOutcome::kLeftAsItWas;
  if (go_ahead) {
    changes.written = pass.summary.written;
    changes.not_converted = pass.summary.not_converted();
    result.outcome = put_in_place(pass);
  }
  if (result.outcome == BoardOutcome::kReplaced) {
    const HostStatus synced = files.sync_directory(board);
    if (!synced) {
      report.file_failed(FileFailure::kNotSynced, board.path(), synced);
      result.outcome = BoardOutcome::kReplacedNotFlushed;
    }
  } else {
    // Newest first: the kept files and the undo record, the pending board
    // files, the article files.
    std::unique_ptr<PendingFile>* const pending[] = {&pass.index, &pass.count};
    roll_back_in_memory(files, &data, changes, pending, report);
  }
  // Visited in display order, told lowest first.
  std::sort(pass.summary.undated.begin(), pass.summary.undated.end());
  result.summary = std::move(pass.summary);
  return result;
}

}  // namespace tolmere
