#include "board/undo_record.h"

#include <algorithm>
#include <optional>

#include "board/file_naming.h"
#include "board/journal_writer.h"
#include "board/kept_file.h"
#include "board/own_records.h"
#include "board/playback.h"
#include "board/record_line.h"
#include "board/recorded_file.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

constexpr std::string_view kMagic = kUndoRecordMagic;
constexpr std::string_view kNone = "-";

void kept_line(RecordLines& lines, std::string_view word, const KeptOldFile& kept) {
  lines.word(word);
  if (kept.name.empty()) {
    lines.word(kNone);
  } else {
    lines.name(kept.name).pair(kept.identity.device, kept.identity.inode);
  }
  lines.end_line();
}

void created_line(RecordLines& lines, const CreatedArticle& file) {
  lines.word("created").number(static_cast<std::uint64_t>(file.number)).name(file.name);
  lines.pair(file.identity.device, file.identity.inode);
  lines.number(file.size).hash(file.hash).end_line();
}

// Reads the fields of one record after the other.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // The fields of the next line, which must begin with `word` and hold
  // `count` fields after it; nothing otherwise.
  std::optional<std::vector<std::string_view>> next(std::string_view word, std::size_t count) {
    std::string_view body;
    if (unseal_line(bytes_, body) != LineOutcome::kWhole) return std::nullopt;
    bytes_.remove_prefix(bytes_.find('\n') + 1);
    std::vector<std::string_view> fields = fields_of(body);
    if (fields.front() != word) return std::nullopt;
    fields.erase(fields.begin());
    if (fields.size() != count) return std::nullopt;
    return fields;
  }
  // The word of the next line, without taking it.
  std::string_view next_word() const { return bytes_.substr(0, bytes_.find(' ')); }
  bool at_end() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

std::optional<ContentDigest> digest_from(std::string_view size, std::string_view hash) {
  const std::optional<std::uint64_t> s = number_of(size);
  const std::optional<std::uint64_t> h = hash_of_hex(hash);
  if (!s || !h) return std::nullopt;
  return ContentDigest{*s, *h};
}

// The kept-file line, which holds either "-" or a name and identity; the
// file is kept under a name of `board_name`.
bool parse_kept(std::string_view& rest, std::string_view word, std::string_view board_name, KeptOldFile& kept) {
  std::string_view body;
  if (unseal_line(rest, body) != LineOutcome::kWhole) return false;
  rest.remove_prefix(rest.find('\n') + 1);
  const std::vector<std::string_view> fields = fields_of(body);
  if (fields.front() != word) return false;
  if (fields.size() == 2) return fields[1] == kNone;
  if (fields.size() != 4) return false;
  std::optional<std::string> name = bytes_of_hex(fields[1]);
  const std::optional<FileKey> identity = file_key_of(fields[2], fields[3]);
  if (!name || !is_plain_name(*name) || !is_kept_name(*name, board_name) || !identity) return false;
  kept.name = std::move(*name);
  kept.identity = *identity;
  return true;
}

}  // namespace

std::string serialise(const UndoRecord& record) {
  RecordLines lines;
  lines.word(kMagic).number(kUndoRecordVersion).pair(record.board.volume, record.board.inode).end_line();
  lines.word("stage").word(record.stage == UndoStage::kUndoing ? "undoing" : "converted").end_line();
  kept_line(lines, "old-index", record.old_index);
  kept_line(lines, "old-count", record.old_count);
  lines.word("new-index").number(record.new_index.size).hash(record.new_index.hash).end_line();
  lines.word("new-count").number(record.new_count.size).hash(record.new_count.hash).end_line();
  const ExportDigest& converted = record.converted;
  lines.word("export").pair(converted.identity.device, converted.identity.inode).hash(converted.joined_hash);
  lines.number(converted.bytes.size).hash(converted.bytes.hash).end_line();
  for (const CreatedArticle& file : record.created) created_line(lines, file);
  lines.word("end").number(record.created.size()).end_line();
  return lines.take();
}

std::uint64_t created_line_size(const CreatedArticle& file) {
  RecordLines lines;
  created_line(lines, file);
  return lines.take().size();
}

bool parse_undo_record(std::string_view bytes, UndoRecord& record) {
  UndoRecord read;
  std::string_view rest = bytes;
  Reader header(rest);
  const std::optional<std::vector<std::string_view>> magic = header.next(kMagic, 3);
  if (!magic || number_of((*magic)[0]) != kUndoRecordVersion) return false;
  const std::optional<FileKey> board = file_key_of((*magic)[1], (*magic)[2]);
  if (!board) return false;
  read.board = DirectoryKey{board->device, board->inode};
  rest.remove_prefix(rest.find('\n') + 1);

  Reader stage_line(rest);
  const std::optional<std::vector<std::string_view>> stage = stage_line.next("stage", 1);
  if (!stage || ((*stage)[0] != "converted" && (*stage)[0] != "undoing")) return false;
  read.stage = (*stage)[0] == "undoing" ? UndoStage::kUndoing : UndoStage::kConverted;
  rest.remove_prefix(rest.find('\n') + 1);

  if (!parse_kept(rest, "old-index", kIndexName, read.old_index) ||
      !parse_kept(rest, "old-count", kCountName, read.old_count)) {
    return false;
  }
  Reader reader(rest);
  const std::optional<std::vector<std::string_view>> new_index = reader.next("new-index", 2);
  const std::optional<std::vector<std::string_view>> new_count =
      new_index ? reader.next("new-count", 2) : std::nullopt;
  const std::optional<std::vector<std::string_view>> converted =
      new_count ? reader.next("export", 5) : std::nullopt;
  if (!converted) return false;
  const std::optional<ContentDigest> index_digest = digest_from((*new_index)[0], (*new_index)[1]);
  const std::optional<ContentDigest> count_digest = digest_from((*new_count)[0], (*new_count)[1]);
  const std::optional<FileKey> export_key = file_key_of((*converted)[0], (*converted)[1]);
  const std::optional<std::uint64_t> joined = hash_of_hex((*converted)[2]);
  const std::optional<ContentDigest> export_bytes = digest_from((*converted)[3], (*converted)[4]);
  if (!index_digest || !count_digest || !export_key || !joined || !export_bytes) return false;
  read.new_index = *index_digest;
  read.new_count = *count_digest;
  read.converted = ExportDigest{*export_key, *joined, *export_bytes};

  while (reader.next_word() == "created") {
    const std::optional<std::vector<std::string_view>> file = reader.next("created", 6);
    if (!file) return false;
    const std::optional<std::uint64_t> number = number_of((*file)[0]);
    std::optional<std::string> name = bytes_of_hex((*file)[1]);
    const std::optional<FileKey> identity = file_key_of((*file)[2], (*file)[3]);
    const std::optional<ContentDigest> digest = digest_from((*file)[4], (*file)[5]);
    if (!number || *number < 1 || *number > static_cast<std::uint64_t>(kHighestArticle) || !name ||
        !is_plain_name(*name) || !is_article_name(*name) || !identity || !digest) {
      return false;
    }
    read.created.push_back(CreatedArticle{std::move(*name), *identity, digest->size, digest->hash, true,
                                          static_cast<std::int32_t>(*number)});
  }
  const std::optional<std::vector<std::string_view>> end = reader.next("end", 1);
  if (!end || number_of((*end)[0]) != read.created.size() || !reader.at_end()) return false;
  record = std::move(read);
  return true;
}

std::vector<ConvertedArticle> converted_articles(const UndoRecord& record) {
  std::vector<ConvertedArticle> articles;
  articles.reserve(record.created.size());
  for (const CreatedArticle& file : record.created) {
    articles.push_back(ConvertedArticle{file.number, file.name.substr(0, kStemLength)});
  }
  std::sort(articles.begin(), articles.end(),
            [](const ConvertedArticle& a, const ConvertedArticle& b) { return a.number < b.number; });
  return articles;
}

FoundUndoRecord read_undo_record(FileSystem& files, Directory& board) {
  FoundUndoRecord found;
  HiddenDirectory hidden = find_hidden_directory(files, board);
  if (hidden.standing == HiddenStanding::kAbsent) return found;
  if (hidden.standing != HiddenStanding::kOurs) {
    found.outcome = UndoRecordOutcome::kUnreadable;
    return found;
  }
  found.hidden = std::move(hidden.dir);
  const OwnRecord read = read_own_record(files, *found.hidden, kUndoRecordName);
  if (read.outcome == RecordRead::kAbsent) return found;
  const HostResult<DirectoryKey> key = files.directory_key(board);
  UndoRecord record;
  // A record of another board directory tells nothing of this one.
  const bool whole = read.outcome == RecordRead::kRead && parse_undo_record(read.bytes, record) && key &&
                     record.board == *key;
  found.outcome = whole ? UndoRecordOutcome::kRead : UndoRecordOutcome::kUnreadable;
  if (whole) found.record = std::move(record);
  return found;
}

namespace {

// `record` written and flushed under a temporary name in `hidden`, not yet
// in place; nothing (and the host's refusal in `done`) on failure, with
// nothing left behind.
std::unique_ptr<PendingFile> written_record(FileSystem& files, Directory& hidden, const UndoRecord& record,
                                            const TemporaryNote& note, HostStatus& done) {
  const FileIdentity own = own_record_attributes(hidden);
  std::unique_ptr<PendingFile> pending = PendingFile::create(files, hidden, kUndoRecordName, &own, &done, note);
  if (!pending) return nullptr;
  done = pending->out().write(serialise(record));
  if (done) done = pending->finish();
  if (done) return pending;
  pending->abandon();
  return nullptr;
}

}  // namespace

HostStatus write_undo_record(FileSystem& files, Directory& hidden, const UndoRecord& record) {
  HostStatus done;
  std::unique_ptr<PendingFile> pending = written_record(files, hidden, record, nullptr, done);
  if (!pending) return done;
  done = pending->commit();
  if (done) done = files.sync_directory(hidden);
  return done;
}

namespace {

// Removes `name` from `hidden` when it is there; a failure is reported.
void remove_if_there(FileSystem& files, Directory& hidden, std::string_view name, RunReport& report) {
  if (name.empty() || files.entry_info(hidden, name).kind == EntryKind::kNone) return;
  const HostStatus removed = files.remove(hidden, name);
  if (!removed) report.file_failed(FileFailure::kNotRemoved, hidden.entry(name), removed);
}

}  // namespace

std::vector<JournalBoardFile> kept_files_of(const UndoRecord& record) {
  std::vector<JournalBoardFile> kept;
  for (const KeptOldFile* old : {&record.old_index, &record.old_count}) {
    if (!old->name.empty()) kept.push_back(JournalBoardFile{old->name, old->identity});
  }
  return kept;
}

HostStatus prepare_undo_record(FileSystem& files, Directory& board, BoardChanges& changes,
                               const ExportDigest& converted) {
  if (!changes.hidden) {
    Opened<Directory> opened = open_hidden_directory(files, board);
    if (!opened) return opened.status;
    changes.hidden = std::move(opened.handle);
  }
  const HostResult<DirectoryKey> board_key = files.directory_key(board);
  if (!board_key) return board_key.status();
  UndoRecord record;
  record.board = *board_key;
  record.old_index = KeptOldFile{changes.kept_index, changes.kept_index_identity};
  record.old_count = KeptOldFile{changes.kept_count, changes.kept_count_identity};
  record.new_index = changes.new_index;
  record.new_count = changes.new_count;
  record.converted = converted;
  record.created = changes.created;
  // The record's temporary file is named in the run's journal before it is
  // made, so that a run killed while writing it leaves nothing unnamed.
  JournalWriter* journal = changes.journal;
  TemporaryNote note;
  if (journal) {
    note = [journal](const std::filesystem::path& temporary) {
      return journal->enter_temporary(TemporaryPlace::kHidden, temporary);
    };
  }
  HostStatus done;
  std::unique_ptr<PendingFile> pending = written_record(files, *changes.hidden, record, note, done);
  if (!pending) return done;
  if (journal &&
      !journal->enter_board_file(BoardFileRole::kNewUndo, pending->temporary_path(), pending->identity())) {
    done = journal->refusal();
  }
  // The previous generation is named before the renames are decided, so
  // that a run killed once its record took that one's place still has it
  // removed (invariant 10).
  const FoundUndoRecord previous = read_undo_record(files, board);
  if (previous.outcome == UndoRecordOutcome::kRead) changes.previous_kept = kept_files_of(previous.record);
  for (const JournalBoardFile& kept : changes.previous_kept) {
    if (!done || !journal) break;
    JournalRecord entry;
    entry.kind = RecordKind::kPrevious;
    entry.name = kept.name;
    entry.identity = kept.identity;
    if (!journal->enter(entry)) done = journal->refusal();
  }
  if (!done) {
    pending->abandon();
    changes.previous_kept.clear();
    return done;
  }
  changes.pending_undo = std::move(pending);
  return done;
}

bool commit_undo_record(FileSystem& files, BoardChanges& changes, RunReport& report) {
  if (!changes.pending_undo || !changes.hidden) return false;
  Directory& hidden = *changes.hidden;
  HostStatus done = changes.pending_undo->commit();
  if (done) done = files.sync_directory(hidden);
  if (!done) {
    // The previous record no longer tells the last completed run: it goes,
    // and so do this run's kept files.
    if (!changes.pending_undo->abandon()) changes.left_over = true;
    remove_if_there(files, hidden, kUndoRecordName, report);
    remove_if_there(files, hidden, changes.kept_index, report);
    remove_if_there(files, hidden, changes.kept_count, report);
    changes.pending_undo.reset();
    return false;
  }
  changes.pending_undo.reset();
  remove_kept_files(files, hidden, changes.previous_kept, report);
  remove_if_there(files, hidden, kUndoNewCountName, report);
  return true;
}

}  // namespace tolmere
