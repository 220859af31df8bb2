#include "board/journal_writer.h"

#include <utility>

#include "board/board_files.h"

namespace tolmere {

JournalWriter::JournalWriter(FileSystem& files, std::unique_ptr<Directory> hidden,
                             std::unique_ptr<OutputFile> file)
    : files_(files), hidden_(std::move(hidden)), file_(std::move(file)) {}

JournalWriter::~JournalWriter() = default;

std::unique_ptr<JournalWriter> JournalWriter::start(FileSystem& files, Directory& board,
                                                    std::string_view run) {
  OpenedSubdirectory found = files.open_subdirectory(board, kHiddenDirName, LinkRule::kNone);
  std::unique_ptr<Directory> hidden = std::move(found.directory);
  if (found.outcome == SubdirectoryOutcome::kAbsent)
    hidden = files.make_directory(board, kHiddenDirName, 0700).handle;
  if (!hidden) return nullptr;
  CreatedFile created = files.create_exclusive(*hidden, kJournalName);
  if (created.outcome != CreateOutcome::kCreated) return nullptr;
  std::unique_ptr<JournalWriter> writer(new JournalWriter(files, std::move(hidden), std::move(created.file)));
  JournalRecord header;
  header.kind = RecordKind::kHeader;
  header.run = std::string(run);
  JournalRecord started;
  started.kind = RecordKind::kStage;
  started.stage = RunStage::kStarted;
  if (writer->enter(header) && writer->enter(started) && writer->flush()) return writer;
  writer->file_.reset();
  files.remove(*writer->hidden_, kJournalName);
  return nullptr;
}

bool JournalWriter::enter(const JournalRecord& record) {
  if (failed_ || !file_) return false;
  failed_ = !file_->write(serialise(record));
  return !failed_;
}

bool JournalWriter::flush() {
  if (failed_ || !file_) return false;
  failed_ = !file_->sync();
  return !failed_;
}

bool JournalWriter::finish() {
  JournalRecord finished;
  finished.kind = RecordKind::kStage;
  finished.stage = RunStage::kFinished;
  const bool entered = enter(finished) && flush();
  const bool closed = file_ && file_->close().ok();
  file_.reset();
  return entered && closed && files_.remove(*hidden_, kJournalName).ok();
}

}  // namespace tolmere
