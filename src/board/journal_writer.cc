/*
 * Writes a run's journal in the board's hidden directory. JournalWriter::start creates the file
 * with its header and first stage; the typed enter_ methods each build one record and pass it
 * through enter. The journal ends removed (finish), renamed (become) or just closed (leave). A
 * refusal noted in failed_ is sticky, and a null file_ means closed: in either state further
 * entries return false without touching the file.
 */
#include "board/journal_writer.h"

#include <utility>

#include "board/own_records.h"

namespace tolmere {

std::string journal_path_bytes(const std::filesystem::path& path) { return name_bytes(path); }

std::filesystem::path path_of_journal_bytes(std::string_view bytes) { return path_from_name(bytes); }

std::string journal_name_of(const std::filesystem::path& path) { return name_bytes(path.filename()); }

JournalWriter::JournalWriter(FileSystem& files, std::unique_ptr<Directory> hidden,
                             std::unique_ptr<OutputFile> file)
    : files_(files), hidden_(std::move(hidden)), file_(std::move(file)) {}

JournalWriter::~JournalWriter() = default;

std::unique_ptr<JournalWriter> JournalWriter::start(FileSystem& files, Directory& board, std::string_view run,
                                                    HostStatus& failure) {
  Opened<Directory> opened = open_hidden_directory(files, board);
  if (!opened) {
    failure = opened.status;
    return nullptr;
  }
  std::unique_ptr<Directory> hidden = std::move(opened.handle);
  const HostResult<DirectoryKey> key = files.directory_key(board);
  if (!key) {
    failure = key.status();
    return nullptr;
  }
  // Exclusive, so a journal already there makes start fail and stays as it is: the removal at the
  // end is reached only once this call has made the file.
  CreatedFile created = files.create_exclusive(*hidden, kJournalName);
  if (created.outcome != CreateOutcome::kCreated) {
    failure = created.status;
    return nullptr;
  }
  const HostStatus private_file = created.file->take_attributes(own_record_attributes(*hidden));
  std::unique_ptr<JournalWriter> writer(new JournalWriter(files, std::move(hidden), std::move(created.file)));
  JournalRecord header;
  header.kind = RecordKind::kHeader;
  header.run = std::string(run);
  header.directory = *key;
  // The flush comes last, so a writer is handed out only when its header and first stage were both
  // entered and synced.
  if (private_file && writer->enter(header) && writer->enter_stage(RunStage::kStarted) && writer->flush()) {
    return writer;
  }
  failure = private_file ? writer->refusal() : private_file;
  // Closed before the removal, since some hosts refuse to remove a file that is still open.
  writer->file_.reset();
  files.remove(*writer->hidden_, kJournalName);
  return nullptr;
}

bool JournalWriter::enter(const JournalRecord& record) {
  if (failed_ || !file_) return false;
  HostStatus done = file_->write(serialise(record));
  if (done) done = file_->write_through();
  return note(done);
}

// Unlike enter, leaves out write_through: the record goes on with the next enter or hand_over, so
// several records can share one.
bool JournalWriter::enter_with_next(const JournalRecord& record) {
  if (failed_ || !file_) return false;
  return note(file_->write(serialise(record)));
}

bool JournalWriter::hand_over() {
  if (failed_ || !file_) return false;
  return note(file_->write_through());
}

bool JournalWriter::enter_temporary(TemporaryPlace place, const std::filesystem::path& path) {
  JournalRecord record;
  record.kind = RecordKind::kTemporary;
  record.place = place;
  record.name = journal_name_of(path);
  return enter(record);
}

bool JournalWriter::enter_creating(std::string_view name) {
  JournalRecord record;
  record.kind = RecordKind::kCreating;
  record.name = std::string(name);
  return enter(record);
}

// Keeps the whole path, where temporaries and board files are entered by file name alone.
bool JournalWriter::enter_export_directory(const std::filesystem::path& path, const DirectoryKey& key) {
  JournalRecord record;
  record.kind = RecordKind::kExportDirectory;
  record.name = journal_path_bytes(path);
  record.directory = key;
  return enter(record);
}

bool JournalWriter::enter_board_file(BoardFileRole role, const std::filesystem::path& path,
                                     const FileIdentity& identity) {
  JournalRecord record;
  record.kind = RecordKind::kBoardFile;
  record.role = role;
  record.name = journal_name_of(path);
  record.identity = key_of(identity);
  return enter(record);
}

bool JournalWriter::enter_stage(RunStage stage) {
  JournalRecord record;
  record.kind = RecordKind::kStage;
  record.stage = stage;
  return enter(record);
}

bool JournalWriter::flush() {
  if (failed_ || !file_) return false;
  return note(file_->sync());
}

// The removal is tried even after a refused entry or a failed close; either still makes the result
// false. After become there is nothing to remove under the journal's name.
bool JournalWriter::finish() {
  if (became_) return true;
  const bool entered = !failed_;
  const bool closed = file_ && file_->close().ok();
  file_.reset();
  const bool removed = files_.remove(*hidden_, kJournalName).ok();
  return entered && closed && removed;
}

HostStatus JournalWriter::become(std::string_view name) {
  if (!file_) return failed_ ? refusal_ : HostStatus::failure(0);
  // A record refused after the renames were decided leaves at most a torn
  // last record, which a reader takes for the end (invariant 6): the records
  // before it were flushed with the decision.
  HostStatus done = file_->sync();
  if (done) done = file_->close();
  file_.reset();
  if (!done) {
    note(done);
    return done;
  }
  done = files_.rename_over(*hidden_, kJournalName, *hidden_, name);
  // On a refused rename became_ stays false, so a later finish still removes the journal, but
  // returns false because file_ is already gone.
  if (!done) return done;
  // Set before the directory sync: even if that fails, the file has its new name and finish must
  // not count it as a journal.
  became_ = true;
  return files_.sync_directory(*hidden_);
}

bool JournalWriter::note(const HostStatus& done) {
  if (!done) {
    failed_ = true;
    refusal_ = done;
  }
  return !failed_;
}

void JournalWriter::leave() {
  if (file_) file_->close();
  file_.reset();
}

bool JournalTemporaries::before_making(const std::filesystem::path& temporary) {
  return journal_.enter_temporary(place_, temporary);
}

// Without a role nothing is entered, and that counts as success.
bool JournalTemporaries::made(const std::filesystem::path& temporary, const FileIdentity& identity) {
  return !role_ || journal_.enter_board_file(*role_, temporary, identity);
}

}  // namespace tolmere
