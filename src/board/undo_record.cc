/*
 * Turns a completed run's log into the record an undo works from, and keeps that log in the hidden
 * directory. prepare_undo_record completes the journal before the renames are decided, and
 * commit_undo_record later moves it into the record's place. read_undo_record reads it back
 * through undo_record_of, and mark_undo_begun replaces it with a copy one stage longer. The two
 * steps of a run share BoardChanges, which carries the open hidden directory, the progress with
 * its journal, and the previous generation's kept files.
 */
#include "board/undo_record.h"

#include <algorithm>
#include <optional>

#include "board/file_naming.h"
#include "board/journal_writer.h"
#include "board/kept_file.h"
#include "board/own_records.h"
#include "board/playback.h"
#include "board/read_log.h"
#include "board/record_line.h"
#include "board/recorded_file.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace tolmere {

bool undo_record_of(const RunJournal& log, UndoRecord& record) {
  // Only a complete run's log goes in the undo record's place.
  // An article file announced and never created in a complete run is one
  // whose name was taken: the run went on with another.
  if (log.stage < RunStage::kRenaming || log.stage == RunStage::kFinished || !log.converted) return false;
  const auto new_index = log.closed_board.find(BoardFileRole::kNewIndex);
  const auto new_count = log.closed_board.find(BoardFileRole::kNewCount);
  if (new_index == log.closed_board.end() || new_count == log.closed_board.end()) return false;
  // Filled apart from the caller's `record` and moved there only at the end, because an unclosed
  // article file can still refuse the log halfway through the loop below.
  UndoRecord read;
  read.board = log.board;
  // A log marked kUndoing is still a complete run's, so it is accepted and its stage passed on;
  // completed_run_map, for one, tells the two stages apart.
  read.stage = log.stage == RunStage::kUndoing ? UndoStage::kUndoing : UndoStage::kConverted;
  // A role the log does not name gives an empty name, which kept_files_of skips.
  const auto kept = [&log](BoardFileRole role) {
    const auto found = log.board_files.find(role);
    return found == log.board_files.end() ? KeptOldFile{} : KeptOldFile{found->second.name, found->second.identity};
  };
  read.old_index = kept(BoardFileRole::kKeptIndex);
  read.old_count = kept(BoardFileRole::kKeptCount);
  read.new_index = new_index->second;
  read.new_count = new_count->second;
  read.converted = *log.converted;
  read.created.reserve(log.files.size());
  for (const auto& [name, file] : log.files) {
    if (!file.closed) return false;
    read.created.push_back(CreatedArticle{name, file.identity, file.size, file.hash, true, file.number});
  }
  record = std::move(read);
  return true;
}

std::vector<ConvertedArticle> converted_articles(const UndoRecord& record) {
  std::vector<ConvertedArticle> articles;
  articles.reserve(record.created.size());
  for (const CreatedArticle& file : record.created) {
    articles.push_back(ConvertedArticle{file.number, file.name.substr(0, kStemLength)});
  }
  // The files come by name, which need not be the order of their numbers: numbers 7, 3, 5 in name
  // order leave here as 3, 5, 7.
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
  // Handed over before the log is read, so the caller has the open directory even when the outcome
  // is kNone or kUnreadable from here on.
  found.hidden = std::move(hidden.dir);
  ReadLog read = read_log(files, *found.hidden, kUndoRecordName, board);
  switch (read.outcome) {
    case LogRead::kAbsent:
      return found;
    case LogRead::kRead:
      if (undo_record_of(read.log, found.record)) {
        found.outcome = UndoRecordOutcome::kRead;
        found.bytes = std::move(read.bytes);
        return found;
      }
      break;
    // A torn log is not used up to its tear: it ends as kUnreadable, like a log read whole that
    // undo_record_of refuses.
    case LogRead::kTorn:
    case LogRead::kUnreadable:
      break;
  }
  found.outcome = UndoRecordOutcome::kUnreadable;
  return found;
}

// Needs a `found` whose outcome is kRead: the open hidden directory is dereferenced and the log's
// bytes are copied from it.
HostStatus mark_undo_begun(FileSystem& files, FoundUndoRecord& found) {
  JournalRecord undoing;
  undoing.kind = RecordKind::kStage;
  undoing.stage = RunStage::kUndoing;
  Directory& hidden = *found.hidden;
  const FileIdentity own = own_record_attributes(hidden);
  HostStatus done;
  std::unique_ptr<PendingFile> pending = PendingFile::create(files, hidden, kUndoRecordName, &own, &done, nullptr);
  if (!pending) return done;
  done = pending->out().write(found.bytes);
  // Each step runs only when the one before it succeeded, so commit never puts a partly written
  // copy over the record.
  if (done) done = pending->out().write(serialise(undoing));
  if (done) done = pending->finish();
  if (done) done = pending->commit();
  if (!done) {
    pending->abandon();
    return done;
  }
  found.record.stage = UndoStage::kUndoing;
  return files.sync_directory(hidden);
}

std::vector<JournalBoardFile> kept_files_of(const UndoRecord& record) {
  std::vector<JournalBoardFile> kept;
  for (const KeptOldFile* old : {&record.old_index, &record.old_count}) {
    if (!old->name.empty()) kept.push_back(JournalBoardFile{old->name, old->identity});
  }
  return kept;
}

HostStatus prepare_undo_record(FileSystem& files, Directory& board, BoardChanges& changes) {
  if (!changes.hidden) {
    Opened<Directory> opened = open_hidden_directory(files, board);
    if (!opened) return opened.status;
    changes.hidden = std::move(opened.handle);
  }
  JournalWriter* journal = changes.progress.journal();
  // A run without a journal needs only the hidden directory; commit_undo_record then ends it in
  // kUnrecorded.
  if (!journal) return HostStatus();
  JournalRecord entry;
  entry.kind = RecordKind::kBoardClosed;
  // undo_record_of refuses a log that lacks either digest or the export, so a refusal of one of
  // these three records ends the preparation.
  for (const auto& [role, digest] : {std::pair{BoardFileRole::kNewIndex, changes.new_index},
                                     std::pair{BoardFileRole::kNewCount, changes.new_count}}) {
    entry.role = role;
    entry.size = digest.size;
    entry.hash = digest.hash;
    if (!journal->enter_with_next(entry)) return journal->refusal();
  }
  entry.kind = RecordKind::kExport;
  entry.converted = changes.converted;
  if (!journal->enter_with_next(entry)) return journal->refusal();
  // The previous generation is named before the renames are decided, so
  // that a run killed once its record took that one's place still has it
  // removed (invariant 10).
  const FoundUndoRecord previous = read_undo_record(files, board);
  // Only a record that was read replaces the list; otherwise it stays as the caller left it.
  if (previous.outcome == UndoRecordOutcome::kRead) changes.previous_kept = kept_files_of(previous.record);
  entry.kind = RecordKind::kPrevious;
  for (const JournalBoardFile& kept : changes.previous_kept) {
    entry.name = kept.name;
    entry.identity = kept.identity;
    if (!journal->enter_with_next(entry)) break;
  }
  // On the disk with the decision, which the writer flushes.
  if (!journal->hand_over()) {
    // commit_undo_record removes whatever this list names, so it is emptied when the journal may
    // not hold those names on the disk.
    changes.previous_kept.clear();
    return journal->refusal();
  }
  return HostStatus();
}

// To be called at kRenamed: kRunSteps reaches kRecorded and kUnrecorded from that stage alone, and
// from another one move_to would leave the stage as it was.
bool commit_undo_record(FileSystem& files, BoardChanges& changes, RunReport& report) {
  if (!changes.progress.journal() || !changes.hidden) {
    changes.progress.move_to(RunStage::kUnrecorded);
    return false;
  }
  Directory& hidden = *changes.hidden;
  // The previous generation goes while the journal still names it, and then
  // the journal becomes the record (invariant 10).
  remove_kept_files(files, hidden, changes.previous_kept, report);
  const HostStatus done = changes.progress.journal()->become(kUndoRecordName);
  if (!done) {
    // The previous record no longer tells the last completed run: it goes,
    // and so do this run's kept files.
    remove_if_there(files, hidden, kUndoRecordName, report);
    // Kept files are found through the record that names them, and this run will have none.
    remove_if_there(files, hidden, changes.kept_index, report);
    remove_if_there(files, hidden, changes.kept_count, report);
    changes.progress.move_to(RunStage::kUnrecorded);
    return false;
  }
  changes.progress.move_to(RunStage::kRecorded);
  // Done last, once the new record is in place: a count.cgi under this name was set aside by an
  // undo, and the record just put in place has had none yet.
  remove_if_there(files, hidden, kUndoNewCountName, report);
  return true;
}

}  // namespace tolmere
