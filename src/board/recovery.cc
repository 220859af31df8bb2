#include "board/recovery.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/file_naming.h"
#include "board/journal_writer.h"
#include "board/own_records.h"
#include "board/read_log.h"
#include "board/playback.h"
#include "board/recorded_file.h"
#include "board/run_journal.h"
#include "board/undo_record.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

struct Recovery {
  Recovery(FileSystem& f, Directory& b, RunReport& r) : files(f), board(b), report(r) {}

  FileSystem& files;
  Directory& board;
  RunReport& report;
  std::unique_ptr<Directory> hidden;
  std::unique_ptr<Directory> data;
  // The directory the journal's export path leads to now, and whether it is
  // the one the journal names: only then is anything done in it.
  std::unique_ptr<Directory> export_dir;
  bool export_dir_recorded = false;
  RunJournal journal;
  FileIdentity journal_identity;  // of the journal as read
  bool journal_became_record = false;
  RecoveryResult result;
  bool failed = false;
  // The old board files kept for an undo, by their names in the hidden
  // directory: a run killed once its undo record was written named them as
  // its temporary files, and they stay.
  std::vector<std::string> kept_for_undo;
  // Once the run is completed, no temporary file of the hidden directory is
  // removed: the old files kept there belong to its undo record.
  bool keep_hidden_temporaries = false;

  // A step that failed: reported with the host's refusal (a code of 0 where
  // a file is not the one the journal names).
  void fail(FileFailure failure, const fs::path& path, const HostStatus& reason) {
    failed = true;
    report.file_failed(failure, path, reason);
  }

  // The directory of `place`; nothing when it is gone (and its files with
  // it), or for the export's when its path leads elsewhere now.
  Directory* dir_of(TemporaryPlace place) {
    switch (place) {
      case TemporaryPlace::kBoard:
        return &board;
      case TemporaryPlace::kHidden:
        return hidden.get();
      case TemporaryPlace::kExport:
        break;
    }
    return export_dir_recorded ? export_dir.get() : nullptr;
  }

  void open_export_directory() {
    if (!journal.export_directory) return;
    export_dir = files.open_directory(path_of_journal_bytes(journal.export_directory->path)).handle;
    if (!export_dir) return;
    const HostResult<DirectoryKey> key = files.directory_key(*export_dir);
    export_dir_recorded = key && *key == journal.export_directory->key;
  }

  // Whether the board file of `role` stands under its temporary name still,
  // by its identity; nothing (and a failure) when the host cannot tell.
  std::optional<bool> board_file_there(BoardFileRole role) {
    const auto found = journal.board_files.find(role);
    if (found == journal.board_files.end()) return false;
    Directory* dir = dir_of(place_of(role));
    if (!dir) return false;
    HostStatus failure;
    switch (check_recorded(files, *dir, found->second.name, found->second.identity, &failure)) {
      case Recorded::kSame:
        return true;
      case Recorded::kOther:
      case Recorded::kAbsent:
        return false;
      case Recorded::kUnknown:
        break;
    }
    fail(FileFailure::kNotReplaced, dir->entry(found->second.name), failure);
    return std::nullopt;
  }

  // Whether the board's `name` is the new file of `role`.
  std::optional<bool> is_new(std::string_view name, BoardFileRole role) {
    const auto found = journal.board_files.find(role);
    if (found == journal.board_files.end()) return false;
    HostStatus failure;
    const Recorded standing = check_recorded(files, board, name, found->second.identity, &failure);
    if (standing != Recorded::kUnknown) return standing == Recorded::kSame;
    fail(FileFailure::kNotReplaced, board.entry(name), failure);
    return std::nullopt;
  }

  // Renames the board file of `role` from its temporary name over `target`
  // in `to`, once its identity is checked right before.
  bool put_in_place(BoardFileRole role, Directory& to, std::string_view target) {
    const auto found = journal.board_files.find(role);
    Directory* dir = found == journal.board_files.end() ? nullptr : dir_of(place_of(role));
    if (!dir) {
      fail(FileFailure::kNotReplaced, to.entry(target), HostStatus::failure(0));
      return false;
    }
    const PlaybackStep step = put_new_in_place(files, *dir, found->second.name, found->second.identity, to, target);
    if (step.found == Recorded::kSame && step.done) return true;
    // A file the host cannot tell is named; otherwise the target.
    fail(FileFailure::kNotReplaced,
         step.found == Recorded::kUnknown ? dir->entry(found->second.name) : to.entry(target), step.done);
    return false;
  }

  // The old count.cgi back in place of the new one: the kept file renamed
  // over it, or, when there was none, the new one removed, each checked by
  // its identity right before (invariant 3).
  bool put_back_count() {
    const auto kept = journal.board_files.find(BoardFileRole::kKeptCount);
    const auto made = journal.board_files.find(BoardFileRole::kNewCount);
    const bool has_kept = kept != journal.board_files.end();
    if (!has_kept && made == journal.board_files.end()) {
      fail(FileFailure::kNotReplaced, board.entry(kCountName), HostStatus::failure(0));
      return false;
    }
    const PlaybackStep step =
        has_kept ? put_back_old(files, board, kCountName, hidden.get(), kept->second.name, &kept->second.identity,
                                nullptr)
                 : put_back_old(files, board, kCountName, nullptr, {}, nullptr, &made->second.identity);
    if (step.done) return true;
    // A kept file the host cannot tell is named; otherwise count.cgi.
    const bool untold = has_kept && step.found == Recorded::kUnknown;
    fail(FileFailure::kNotReplaced, untold ? hidden->entry(kept->second.name) : board.entry(kCountName), step.done);
    return false;
  }

  // Completes the renames of a run that had decided them. True when the new
  // pair is in place; false when it cannot be, with the old pair in place
  // then, unless a step failed.
  bool complete() {
    const std::optional<bool> count_new = is_new(kCountName, BoardFileRole::kNewCount);
    const std::optional<bool> index_new = is_new(kIndexName, BoardFileRole::kNewIndex);
    if (!count_new || !index_new) return false;
    if (*count_new && *index_new) return true;
    if (*index_new) {  // never so by the run's own order: leave it be
      fail(FileFailure::kNotReplaced, board.entry(kCountName), HostStatus::failure(0));
      return false;
    }
    if (!*count_new) {
      const std::optional<bool> count_there = board_file_there(BoardFileRole::kNewCount);
      const std::optional<bool> index_there = board_file_there(BoardFileRole::kNewIndex);
      if (!count_there || !index_there) return false;
      if (!*count_there || !*index_there) return false;  // the old pair, and nothing to complete it with
      if (!put_in_place(BoardFileRole::kNewCount, board, kCountName)) return false;
    }
    const std::optional<bool> index_there = board_file_there(BoardFileRole::kNewIndex);
    if (!index_there) return false;
    if (*index_there) {
      if (put_in_place(BoardFileRole::kNewIndex, board, kIndexName)) return true;
      failed = false;  // reported; the old pair goes back instead
    }
    put_back_count();
    return false;
  }

  // The completed run's journal becomes the board's undo record, as the
  // run would have made it: the previous generation's kept files, which the
  // journal names, go first (invariant 10), and the journal is renamed once
  // it is checked right before to be the very file read. The files of the
  // new record stay.
  void make_journal_the_undo_record() {
    if (!remove_kept_files(files, *hidden, journal.previous, report)) {
      failed = true;
      return;
    }
    const PlaybackStep step =
        put_new_in_place(files, *hidden, kJournalName, key_of(journal_identity), *hidden, kUndoRecordName);
    if (step.found != Recorded::kSame || !step.done) {
      fail(FileFailure::kNotReplaced, hidden->entry(kUndoRecordName), step.done);
      return;
    }
    journal_became_record = true;
  }

  // Whether the temporary file `name` of `dir` in `place` is still the run's
  // own: the file entered for its role; with none entered, in the hidden
  // directory any regular file (no one else writes there), elsewhere only an
  // empty one, as a run killed right after making it leaves it.
  Recorded own_temporary(TemporaryPlace place, Directory& dir, const std::string& name, HostStatus& failure) {
    for (const auto& [role, file] : journal.board_files) {
      if (place_of(role) == place && file.name == name) {
        return check_recorded(files, dir, name, file.identity, &failure);
      }
    }
    return unentered_file(dir, name, place == TemporaryPlace::kHidden, failure);
  }

  // Whether the entry `name` of `dir`, a file the run was killed making
  // before it could enter its identity, is still the run's own: a regular
  // file, and unless `any` an empty one.
  Recorded unentered_file(Directory& dir, const std::string& name, bool any, HostStatus& failure) {
    const EntryInfo info = files.entry_info(dir, name);
    switch (info.kind) {
      case EntryKind::kNone:
        return Recorded::kAbsent;
      case EntryKind::kUnknown:
        failure = info.status;
        return Recorded::kUnknown;
      case EntryKind::kRegular:
        return any || info.identity.size == 0 ? Recorded::kSame : Recorded::kOther;
      default:
        return Recorded::kOther;
    }
  }

  // Reports what removing the entry `name` of `dir` came to (`step`):
  // another file there is kept and named, a failure reported. True when it
  // was removed.
  bool removed_own(Directory& dir, const std::string& name, const PlaybackStep& step) {
    const Removal removal = report_removal(dir, name, step, report);
    if (removal == Removal::kFailed) failed = true;
    return removal == Removal::kRemoved;
  }

  // Removes the entry `name` of `dir` when `standing` says it is the run's
  // own; keeps and reports it otherwise. True when it was removed.
  bool remove_own(Directory& dir, const std::string& name, Recorded standing, const HostStatus& failure) {
    return removed_own(dir, name,
                       standing == Recorded::kSame ? remove_recorded(files, dir, name, nullptr)
                                                   : PlaybackStep{standing, failure});
  }

  void remove_temporaries() {
    for (const JournalTemporary& temporary : journal.temporaries) {
      const std::string& name = temporary.name;
      if (temporary.place == TemporaryPlace::kHidden &&
          (keep_hidden_temporaries ||
           std::find(kept_for_undo.begin(), kept_for_undo.end(), name) != kept_for_undo.end())) {
        continue;
      }
      Directory* dir = dir_of(temporary.place);
      if (!dir) {
        // The export's path leads to another directory now: whatever stands
        // there under the name is not the run's to remove.
        if (temporary.place == TemporaryPlace::kExport && export_dir &&
            files.entry_info(*export_dir, name).kind != EntryKind::kNone) {
          report.file_kept(export_dir->entry(name));
        }
        continue;
      }
      HostStatus failure;
      const Recorded standing = own_temporary(temporary.place, *dir, name, failure);
      if (remove_own(*dir, name, standing, failure)) ++result.removed_temporaries;
    }
  }

  // Whether the article file `name` is still what the run wrote: by its
  // identity, and, once its close was entered, by its bytes. Killed before
  // its close was entered, the file is the run's own by its identity,
  // whatever it holds.
  Recorded own_article(const std::string& name, const JournalFile& file, HostStatus& failure) {
    if (!file.closed) return check_recorded(files, *data, name, file.identity, &failure);
    return holds_recorded(files, *data, name, &file.identity, ContentDigest{file.size, file.hash}, &failure);
  }

  // The article files go: each checked as the run's own before the first is
  // removed, and each by its identity again right before its removal. One
  // the run was killed creating is the run's own while it is empty (nothing
  // is written to it before its create is entered).
  void roll_back() {
    if (data) {
      struct Own {
        const std::string* name;
        FileKey identity;
        bool unentered;
      };
      std::vector<Own> own;
      for (const auto& [name, file] : journal.files) {
        HostStatus failure;
        const Recorded standing = own_article(name, file, failure);
        if (standing == Recorded::kSame) {
          own.push_back(Own{&name, file.identity, false});
        } else {
          remove_own(*data, name, standing, failure);
        }
      }
      if (failed) return;  // nothing is removed before every file is told
      for (const std::string& name : journal.creating) own.push_back(Own{&name, FileKey{}, true});
      for (const Own& file : own) {
        HostStatus failure;
        const bool removed =
            file.unentered
                ? remove_own(*data, *file.name, unentered_file(*data, *file.name, false, failure), failure)
                : removed_own(*data, *file.name, remove_recorded(files, *data, *file.name, &file.identity));
        if (removed) ++result.removed_articles;
      }
    }
    remove_temporaries();
  }
};

}  // namespace

RecoveryResult recover_board(FileSystem& files, Directory& board, RunReport& report) {
  Recovery recovery(files, board, report);
  RecoveryResult& result = recovery.result;
  HiddenDirectory hidden = find_hidden_directory(files, board);
  result.journal = join_path(board.entry(kHiddenDirName), kJournalName);
  switch (hidden.standing) {
    case HiddenStanding::kOurs:
      break;
    case HiddenStanding::kAbsent:
    case HiddenStanding::kFailed:  // the run that makes the journal says what is wrong there
      return result;
    default:  // another's: nothing in it is obeyed
      result.outcome = RecoveryOutcome::kUnreadable;
      return result;
  }
  recovery.hidden = std::move(hidden.dir);
  ReadLog read = read_log(files, *recovery.hidden, kJournalName, board);
  switch (read.outcome) {
    case LogRead::kAbsent:
      return result;
    case LogRead::kRead:
      break;
    case LogRead::kTorn:
      if (read.changed_while_read) {
        result.outcome = RecoveryOutcome::kInProgress;
      } else if (const HostStatus removed = files.remove(*recovery.hidden, kJournalName); !removed) {
        report.file_failed(FileFailure::kNotRemoved, result.journal, removed);
        result.outcome = RecoveryOutcome::kIncomplete;
      }
      return result;
    case LogRead::kUnreadable:
      result.outcome = read.changed_while_read ? RecoveryOutcome::kInProgress : RecoveryOutcome::kUnreadable;
      return result;
  }
  if (read.changed_while_read) {
    result.outcome = RecoveryOutcome::kInProgress;
    return result;
  }
  recovery.journal = std::move(read.log);
  recovery.journal_identity = read.identity;
  const RunStage stage = recovery.journal.stage;
  // An undo is marked in an undo record only.
  if (stage == RunStage::kUndoing) {
    result.outcome = RecoveryOutcome::kUnreadable;
    return result;
  }
  const FoundUndoRecord undo = read_undo_record(files, board);
  if (undo.outcome == UndoRecordOutcome::kRead) {
    for (const KeptOldFile* kept : {&undo.record.old_index, &undo.record.old_count}) {
      if (!kept->name.empty()) recovery.kept_for_undo.push_back(kept->name);
    }
  }
  recovery.open_export_directory();
  OpenedSubdirectory data = files.open_subdirectory(board, kDataDirName, LinkRule::kTrusted);
  recovery.data = std::move(data.directory);
  if (data.outcome == SubdirectoryOutcome::kFailed)
    recovery.fail(FileFailure::kNotRemoved, board.entry(kDataDirName), data.status);
  if (recovery.failed) {
    // Nothing is done: the next try reads the journal again.
  } else if (stage == RunStage::kFinished) {
    recovery.remove_temporaries();
    result.outcome = RecoveryOutcome::kNothing;
  } else if (stage >= RunStage::kRenaming && (stage == RunStage::kRenamed || recovery.complete())) {
    // The old files the run kept in the hidden directory are its undo
    // record's now: they stay. The temporary files go before the journal
    // becomes the record, which names them no longer once it is read as one.
    recovery.keep_hidden_temporaries = true;
    recovery.remove_temporaries();
    if (!recovery.failed) recovery.make_journal_the_undo_record();
    result.outcome = RecoveryOutcome::kCompleted;
  } else if (!recovery.failed) {
    recovery.roll_back();
    result.outcome = RecoveryOutcome::kRolledBack;
  }
  if (!recovery.failed && !recovery.journal_became_record) {
    const HostStatus removed = files.remove(*recovery.hidden, kJournalName);
    if (!removed) recovery.fail(FileFailure::kNotRemoved, result.journal, removed);
  }
  if (recovery.failed) result.outcome = RecoveryOutcome::kIncomplete;
  return result;
}

}  // namespace tolmere
