#include "board/undo_record.h"

#include <optional>

#include "board/journal_writer.h"
#include "board/kept_file.h"
#include "board/record_line.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

constexpr std::string_view kMagic = "tolmere-undo";
constexpr std::string_view kNone = "-";

// Builds one record line by line.
class Lines {
 public:
  Lines& word(std::string_view text) {
    separate();
    line_.append(text);
    return *this;
  }
  Lines& name(std::string_view bytes) {
    separate();
    append_hex(line_, bytes);
    return *this;
  }
  Lines& number(std::uint64_t value) {
    separate();
    append_number(line_, value);
    return *this;
  }
  Lines& hash(std::uint64_t value) {
    separate();
    append_hash(line_, value);
    return *this;
  }
  Lines& key(const FileKey& identity) { return number(identity.device).number(identity.inode); }
  Lines& digest(const ContentDigest& digest) { return number(digest.size).hash(digest.hash); }
  void end_line() {
    seal_line(line_);
    bytes_.append(line_);
    line_.clear();
  }
  std::string take() { return std::move(bytes_); }

 private:
  void separate() {
    if (!line_.empty()) line_.push_back(' ');
  }
  std::string line_;
  std::string bytes_;
};

void kept_line(Lines& lines, std::string_view word, const KeptOldFile& kept) {
  lines.word(word);
  if (kept.name.empty()) {
    lines.word(kNone);
  } else {
    lines.name(kept.name).key(kept.identity);
  }
  lines.end_line();
}

void created_line(Lines& lines, const CreatedArticle& file) {
  lines.word("created").name(file.name).key(file.identity).number(file.size).hash(file.hash).end_line();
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

std::optional<FileKey> key_of(std::string_view device, std::string_view inode) {
  const std::optional<std::uint64_t> d = number_of(device);
  const std::optional<std::uint64_t> i = number_of(inode);
  if (!d || !i) return std::nullopt;
  return FileKey{*d, *i};
}

std::optional<ContentDigest> digest_from(std::string_view size, std::string_view hash) {
  const std::optional<std::uint64_t> s = number_of(size);
  const std::optional<std::uint64_t> h = hash_of_hex(hash);
  if (!s || !h) return std::nullopt;
  return ContentDigest{*s, *h};
}

// The kept-file line, which holds either "-" or a name and identity.
bool parse_kept(std::string_view& rest, std::string_view word, KeptOldFile& kept) {
  std::string_view body;
  if (unseal_line(rest, body) != LineOutcome::kWhole) return false;
  rest.remove_prefix(rest.find('\n') + 1);
  const std::vector<std::string_view> fields = fields_of(body);
  if (fields.front() != word) return false;
  if (fields.size() == 2) return fields[1] == kNone;
  if (fields.size() != 4) return false;
  std::optional<std::string> name = bytes_of_hex(fields[1]);
  const std::optional<FileKey> identity = key_of(fields[2], fields[3]);
  if (!name || !identity) return false;
  kept.name = std::move(*name);
  kept.identity = *identity;
  return true;
}

}  // namespace

std::string serialise(const UndoRecord& record) {
  Lines lines;
  lines.word(kMagic).number(kUndoRecordVersion).end_line();
  lines.word("stage").word(record.stage == UndoStage::kUndoing ? "undoing" : "converted").end_line();
  kept_line(lines, "old-index", record.old_index);
  kept_line(lines, "old-count", record.old_count);
  lines.word("new-index").digest(record.new_index).end_line();
  lines.word("new-count").digest(record.new_count).end_line();
  lines.word("export")
      .key(record.converted.identity)
      .hash(record.converted.joined_hash)
      .digest(record.converted.bytes)
      .end_line();
  for (const CreatedArticle& file : record.created) created_line(lines, file);
  lines.word("end").number(record.created.size()).end_line();
  return lines.take();
}

std::uint64_t created_line_size(const CreatedArticle& file) {
  Lines lines;
  created_line(lines, file);
  return lines.take().size();
}

bool parse_undo_record(std::string_view bytes, UndoRecord& record) {
  UndoRecord read;
  std::string_view rest = bytes;
  Reader header(rest);
  const std::optional<std::vector<std::string_view>> magic = header.next(kMagic, 1);
  if (!magic || number_of((*magic)[0]) != kUndoRecordVersion) return false;
  rest.remove_prefix(rest.find('\n') + 1);

  Reader stage_line(rest);
  const std::optional<std::vector<std::string_view>> stage = stage_line.next("stage", 1);
  if (!stage || ((*stage)[0] != "converted" && (*stage)[0] != "undoing")) return false;
  read.stage = (*stage)[0] == "undoing" ? UndoStage::kUndoing : UndoStage::kConverted;
  rest.remove_prefix(rest.find('\n') + 1);

  if (!parse_kept(rest, "old-index", read.old_index) || !parse_kept(rest, "old-count", read.old_count)) {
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
  const std::optional<FileKey> export_key = key_of((*converted)[0], (*converted)[1]);
  const std::optional<std::uint64_t> joined = hash_of_hex((*converted)[2]);
  const std::optional<ContentDigest> export_bytes = digest_from((*converted)[3], (*converted)[4]);
  if (!index_digest || !count_digest || !export_key || !joined || !export_bytes) return false;
  read.new_index = *index_digest;
  read.new_count = *count_digest;
  read.converted = ExportDigest{*export_key, *joined, *export_bytes};

  while (reader.next_word() == "created") {
    const std::optional<std::vector<std::string_view>> file = reader.next("created", 5);
    if (!file) return false;
    std::optional<std::string> name = bytes_of_hex((*file)[0]);
    const std::optional<FileKey> identity = key_of((*file)[1], (*file)[2]);
    const std::optional<ContentDigest> digest = digest_from((*file)[3], (*file)[4]);
    if (!name || !identity || !digest) return false;
    read.created.push_back(CreatedArticle{std::move(*name), *identity, digest->size, digest->hash, true});
  }
  const std::optional<std::vector<std::string_view>> end = reader.next("end", 1);
  if (!end || number_of((*end)[0]) != read.created.size() || !reader.at_end()) return false;
  record = std::move(read);
  return true;
}

FoundUndoRecord read_undo_record(FileSystem& files, Directory& board) {
  FoundUndoRecord found;
  OpenedSubdirectory hidden = files.open_subdirectory(board, kHiddenDirName, LinkRule::kNone);
  if (hidden.outcome == SubdirectoryOutcome::kAbsent) return found;
  if (hidden.outcome != SubdirectoryOutcome::kOpened) {
    found.outcome = UndoRecordOutcome::kUnreadable;
    return found;
  }
  found.hidden = std::move(hidden.directory);
  const EntryInfo entry = files.entry_info(*found.hidden, kUndoRecordName);
  if (entry.kind == EntryKind::kNone) return found;
  const std::optional<std::string> bytes = read_whole_file(files, *found.hidden, kUndoRecordName);
  found.outcome = bytes && parse_undo_record(*bytes, found.record) ? UndoRecordOutcome::kRead
                                                                   : UndoRecordOutcome::kUnreadable;
  return found;
}

namespace {

// `record` written and flushed under a temporary name in `hidden`, not yet
// in place; nothing (and the host's refusal in `done`) on failure, with
// nothing left behind.
std::unique_ptr<PendingFile> written_record(FileSystem& files, Directory& hidden, const UndoRecord& record,
                                            const TemporaryNote& note, HostStatus& done) {
  std::unique_ptr<PendingFile> pending =
      PendingFile::create(files, hidden, kUndoRecordName, nullptr, &done, note);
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
void remove_if_there(FileSystem& files, Directory& hidden, std::string_view name, BoardReport& report) {
  if (name.empty() || files.entry_info(hidden, name).kind == EntryKind::kNone) return;
  const HostStatus removed = files.remove(hidden, name);
  if (!removed) report.file_failed(FileFailure::kNotRemoved, hidden.entry(name), removed);
}

}  // namespace

HostStatus prepare_undo_record(FileSystem& files, Directory& board, BoardChanges& changes,
                               const ExportDigest& converted) {
  if (!changes.hidden) {
    Opened<Directory> opened = open_hidden_directory(files, board);
    if (!opened) return opened.status;
    changes.hidden = std::move(opened.handle);
  }
  UndoRecord record;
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
    note = [journal](const std::filesystem::path& temporary) { return journal->enter_temporary(temporary); };
  }
  HostStatus done;
  std::unique_ptr<PendingFile> pending = written_record(files, *changes.hidden, record, note, done);
  if (!pending) return done;
  if (journal &&
      !journal->enter_board_file(BoardFileRole::kNewUndo, pending->temporary_path(), pending->identity())) {
    done = journal->refusal();
  }
  if (!done) {
    pending->abandon();
    return done;
  }
  changes.pending_undo = std::move(pending);
  return done;
}

bool commit_undo_record(FileSystem& files, Directory& board, BoardChanges& changes, BoardReport& report) {
  if (!changes.pending_undo || !changes.hidden) return false;
  Directory& hidden = *changes.hidden;
  const FoundUndoRecord previous = read_undo_record(files, board);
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
  if (previous.outcome == UndoRecordOutcome::kRead) {
    remove_if_there(files, hidden, previous.record.old_index.name, report);
    remove_if_there(files, hidden, previous.record.old_count.name, report);
  }
  remove_if_there(files, hidden, kUndoNewCountName, report);
  return true;
}

}  // namespace tolmere
