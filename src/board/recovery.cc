#include "board/recovery.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "board/file_naming.h"
#include "board/journal_writer.h"
#include "board/run_journal.h"
#include "board/undo_record.h"
#include "platform/hashing_file.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

FileKey key_of(const FileIdentity& identity) { return {identity.device, identity.inode}; }

// The form of the names the run gives its article files: twelve digits and
// ".cgi".
bool is_article_name(std::string_view name) {
  if (name.size() != kStemLength + 4 || !name.ends_with(".cgi")) return false;
  for (std::size_t i = 0; i < kStemLength; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

struct Recovery {
  Recovery(FileSystem& f, Directory& b, RecoveryReport& r) : files(f), board(b), report(r) {}

  FileSystem& files;
  Directory& board;
  RecoveryReport& report;
  std::unique_ptr<Directory> hidden;
  std::unique_ptr<Directory> data;
  RunJournal journal;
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

  // The directory a temporary file of the journal is in, and its name
  // there; nothing when it is not a name of the run's temporary form.
  struct Place {
    Directory* dir = nullptr;
    std::unique_ptr<Directory> opened;
    std::string name;
  };
  std::optional<Place> place_of(const std::string& bytes) {
    const fs::path path = path_of_journal_bytes(bytes);
    Place place;
    place.name = name_bytes(path.filename());
    if (!is_replacement_name(place.name)) return std::nullopt;
    const fs::path parent = path.parent_path();
    if (parent == board.path()) {
      place.dir = &board;
    } else if (parent == hidden->path()) {
      place.dir = hidden.get();
    } else {
      place.opened = files.open_directory(parent).handle;
      place.dir = place.opened.get();
    }
    if (!place.dir) return std::nullopt;  // gone, and its files with it
    return place;
  }

  // Whether the entry `name` in `dir` is the file of `role`; nothing (and a
  // failure) when the host cannot tell.
  std::optional<bool> is_file_of(Directory& dir, std::string_view name, BoardFileRole role) {
    const auto found = journal.board_files.find(role);
    if (found == journal.board_files.end()) return false;
    const EntryInfo info = files.entry_info(dir, name);
    if (info.kind == EntryKind::kUnknown) {
      fail(FileFailure::kNotReplaced, dir.entry(name), info.status);
      return std::nullopt;
    }
    return info.kind == EntryKind::kRegular && key_of(info.identity) == found->second.identity;
  }

  // Whether the board file of `role` stands under its temporary name still.
  std::optional<bool> board_file_there(BoardFileRole role) {
    const auto found = journal.board_files.find(role);
    if (found == journal.board_files.end()) return false;
    std::optional<Place> place = place_of(found->second.name);
    if (!place) return false;
    return is_file_of(*place->dir, place->name, role);
  }

  // Whether the board's `name` is the new file of `role`.
  std::optional<bool> is_new(std::string_view name, BoardFileRole role) {
    return is_file_of(board, name, role);
  }

  // Renames the board file of `role` from its temporary name over `target`.
  bool put_in_place(BoardFileRole role, std::string_view target) {
    std::optional<Place> place = place_of(journal.board_files.at(role).name);
    if (!place) return false;
    const HostStatus renamed = files.rename_over(*place->dir, place->name, board, target);
    if (renamed) return true;
    fail(FileFailure::kNotReplaced, board.entry(target), renamed);
    return false;
  }

  // The old count.cgi back in place of the new one: the kept file renamed
  // over it, or, when there was no old one, the new one removed.
  bool put_back_count() {
    if (!journal.board_files.contains(BoardFileRole::kKeptCount)) {
      const HostStatus removed = files.remove(board, kCountName);
      if (removed) return true;
      fail(FileFailure::kNotReplaced, board.entry(kCountName), removed);
      return false;
    }
    if (board_file_there(BoardFileRole::kKeptCount) != true) {
      fail(FileFailure::kNotReplaced, board.entry(kCountName), HostStatus::failure(0));
      return false;
    }
    return put_in_place(BoardFileRole::kKeptCount, kCountName);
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
      if (!put_in_place(BoardFileRole::kNewCount, kCountName)) return false;
    }
    const std::optional<bool> index_there = board_file_there(BoardFileRole::kNewIndex);
    if (!index_there) return false;
    if (*index_there) {
      if (put_in_place(BoardFileRole::kNewIndex, kIndexName)) return true;
      failed = false;  // reported; the old pair goes back instead
    }
    put_back_count();
    return false;
  }

  // Removes the article file `name` when it is still what the run wrote;
  // keeps and reports it otherwise.
  void remove_article(const std::string& name, const JournalFile& file) {
    if (!data || !is_article_name(name)) return;
    const EntryInfo info = files.entry_info(*data, name);
    if (info.kind == EntryKind::kNone) return;
    if (info.kind == EntryKind::kUnknown) {
      fail(FileFailure::kNotRemoved, data->entry(name), info.status);
      return;
    }
    bool ours = info.kind == EntryKind::kRegular && key_of(info.identity) == file.identity;
    // Killed before its close was entered: the file is the run's own by its
    // identity, whatever it holds.
    if (ours && file.written) {
      Opened<InputFile> opened = files.open_read(*data, name);
      const HostResult<FileIdentity> now =
          opened ? opened->identity() : HostResult<FileIdentity>(opened.status);
      const std::optional<std::string> bytes =
          opened && now ? read_rest(*opened.handle) : std::optional<std::string>();
      if (!bytes) {  // what it holds cannot be told: the next try tells
        fail(FileFailure::kNotRemoved, data->entry(name),
             !opened ? opened.status
             : !now  ? now.status()
                     : HostStatus::failure(0));
        return;
      }
      ours = key_of(*now) == file.identity && bytes->size() == file.size && content_hash(*bytes) == file.hash;
    }
    if (!ours) {
      report.file_kept(data->entry(name));
      return;
    }
    const HostStatus removed = files.remove(*data, name);
    if (removed) {
      ++result.removed_articles;
    } else {
      fail(FileFailure::kNotRemoved, data->entry(name), removed);
    }
  }

  // The undo record the run prepared before deciding its renames, put in
  // place of the board's once the run is completed (the run itself may have
  // done so already); the previous record's kept files go with its record.
  // The files of the new record stay.
  void put_undo_record_in_place() {
    const auto found = journal.board_files.find(BoardFileRole::kNewUndo);
    if (found == journal.board_files.end()) return;
    const std::optional<bool> there = board_file_there(BoardFileRole::kNewUndo);
    if (!there || !*there) return;  // in place already, or a failure reported
    std::optional<Place> place = place_of(found->second.name);
    if (!place) return;
    const FoundUndoRecord previous = read_undo_record(files, board);
    const HostStatus renamed = files.rename_over(*place->dir, place->name, *hidden, kUndoRecordName);
    if (!renamed) {
      fail(FileFailure::kNotReplaced, hidden->entry(kUndoRecordName), renamed);
      return;
    }
    if (previous.outcome != UndoRecordOutcome::kRead) return;
    for (const KeptOldFile* kept : {&previous.record.old_index, &previous.record.old_count}) {
      if (kept->name.empty() || files.entry_info(*hidden, kept->name).kind != EntryKind::kRegular) continue;
      const HostStatus removed = files.remove(*hidden, kept->name);
      if (!removed) fail(FileFailure::kNotRemoved, hidden->entry(kept->name), removed);
    }
  }

  // A temporary file outside the board (the export's rewrite, beside the
  // export) is found again by the path the journal names, which another
  // user may have pointed elsewhere since: it is the run's own only when it
  // is the file the run entered after making it, or, killed before that,
  // still empty.
  bool is_own_outside_file(const std::string& bytes, const EntryInfo& info) const {
    const auto found = journal.board_files.find(BoardFileRole::kExportTemporary);
    if (found == journal.board_files.end() || found->second.name != bytes) return info.identity.size == 0;
    return key_of(info.identity) == found->second.identity;
  }

  void remove_temporaries() {
    for (const std::string& bytes : journal.temporaries) {
      std::optional<Place> place = place_of(bytes);
      if (!place) continue;
      if (place->dir == hidden.get() &&
          (keep_hidden_temporaries ||
           std::find(kept_for_undo.begin(), kept_for_undo.end(), place->name) != kept_for_undo.end())) {
        continue;
      }
      const EntryInfo info = files.entry_info(*place->dir, place->name);
      if (info.kind == EntryKind::kNone) continue;
      if (info.kind == EntryKind::kUnknown) {
        fail(FileFailure::kNotRemoved, place->dir->entry(place->name), info.status);
      } else if (info.kind != EntryKind::kRegular || (place->opened && !is_own_outside_file(bytes, info))) {
        report.file_kept(place->dir->entry(place->name));
      } else if (const HostStatus removed = files.remove(*place->dir, place->name)) {
        ++result.removed_temporaries;
      } else {
        fail(FileFailure::kNotRemoved, place->dir->entry(place->name), removed);
      }
    }
  }

  // An article file the run was killed creating: removed when it is there
  // and empty (nothing is written to it before its create is entered).
  void remove_unentered_article(const std::string& name) {
    if (!data || !is_article_name(name)) return;
    const EntryInfo info = files.entry_info(*data, name);
    if (info.kind == EntryKind::kNone) return;
    if (info.kind == EntryKind::kUnknown) {
      fail(FileFailure::kNotRemoved, data->entry(name), info.status);
    } else if (info.kind != EntryKind::kRegular || info.identity.size != 0) {
      report.file_kept(data->entry(name));
    } else if (const HostStatus removed = files.remove(*data, name)) {
      ++result.removed_articles;
    } else {
      fail(FileFailure::kNotRemoved, data->entry(name), removed);
    }
  }

  void roll_back() {
    for (const std::string& name : journal.creating) remove_unentered_article(name);
    for (const auto& [name, file] : journal.files) remove_article(name, file);
    remove_temporaries();
  }
};

}  // namespace

RecoveryResult recover_board(FileSystem& files, Directory& board, RecoveryReport& report) {
  Recovery recovery(files, board, report);
  RecoveryResult& result = recovery.result;
  OpenedSubdirectory hidden = files.open_subdirectory(board, kHiddenDirName, LinkRule::kNone);
  if (!hidden.directory) return result;  // the run that makes the journal says what is wrong there
  recovery.hidden = std::move(hidden.directory);
  result.journal = recovery.hidden->entry(kJournalName);
  if (files.entry_info(*recovery.hidden, kJournalName).kind == EntryKind::kNone) return result;

  Opened<InputFile> opened = files.open_read(*recovery.hidden, kJournalName);
  if (!opened) {
    result.outcome = RecoveryOutcome::kUnreadable;
    return result;
  }
  const HostResult<FileIdentity> before = opened->identity();
  const std::optional<std::string> bytes = read_rest(*opened.handle);
  const HostResult<FileIdentity> after = opened->identity();
  if (!before || !bytes || !after) {
    result.outcome = RecoveryOutcome::kUnreadable;
    return result;
  }
  opened.handle.reset();
  if (!same_content(*before, *after) || bytes->size() != after->size) {
    result.outcome = RecoveryOutcome::kInProgress;
    return result;
  }
  // The journal's first records are on the disk before the run changes
  // anything: one killed before them leaves it empty, and nothing else.
  if (bytes->empty()) {
    if (const HostStatus removed = files.remove(*recovery.hidden, kJournalName); !removed) {
      report.file_failed(FileFailure::kNotRemoved, result.journal, removed);
      result.outcome = RecoveryOutcome::kIncomplete;
    }
    return result;
  }
  if (parse_journal(*bytes, recovery.journal) != JournalOutcome::kWhole) {
    result.outcome = RecoveryOutcome::kUnreadable;
    return result;
  }

  const RunStage stage = recovery.journal.stage;
  const FoundUndoRecord undo = read_undo_record(files, board);
  if (undo.outcome == UndoRecordOutcome::kRead) {
    for (const KeptOldFile* kept : {&undo.record.old_index, &undo.record.old_count}) {
      if (!kept->name.empty()) recovery.kept_for_undo.push_back(kept->name);
    }
  }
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
    // record's now: they stay.
    recovery.put_undo_record_in_place();
    recovery.keep_hidden_temporaries = true;
    if (!recovery.failed) recovery.remove_temporaries();
    result.outcome = RecoveryOutcome::kCompleted;
  } else if (!recovery.failed) {
    recovery.roll_back();
    result.outcome = RecoveryOutcome::kRolledBack;
  }
  if (!recovery.failed) {
    const HostStatus removed = files.remove(*recovery.hidden, kJournalName);
    if (!removed) recovery.fail(FileFailure::kNotRemoved, result.journal, removed);
  }
  if (recovery.failed) result.outcome = RecoveryOutcome::kIncomplete;
  return result;
}

}  // namespace tolmere
