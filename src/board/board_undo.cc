#include "board/board_undo.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/file_naming.h"
#include "board/kept_file.h"
#include "board/playback.h"
#include "board/recorded_file.h"
#include "board/undo_record.h"
#include "platform/interrupt.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// Where a board file stands against the record.
enum class Standing {
  kNew,      // as the run wrote it, and its old file is kept
  kOld,      // already put back by an undo begun
  kChanged,  // neither: reported
};

bool holds(FileSystem& files, Directory& dir, std::string_view name, const ContentDigest& expected) {
  return holds_recorded(files, dir, name, nullptr, expected) == Recorded::kSame;
}

// What one undo works with.
struct Undo {
  FileSystem& files;
  Directory& board;
  Directory& hidden;
  std::unique_ptr<Directory> data;
  UndoRecord& record;
  RunReport& report;
  bool resuming = false;

  Standing stand(std::string_view name, const KeptOldFile& old, const ContentDigest& made,
                 FileIdentity& now_identity) {
    const EntryInfo now = files.entry_info(board, name);
    now_identity = now.identity;
    if (resuming) {
      const bool put_back = old.name.empty()
                                ? now.kind == EntryKind::kNone
                                : is_recorded_file(now, old.identity);
      if (put_back) return Standing::kOld;
    }
    if (now.kind != EntryKind::kRegular || !holds(files, board, name, made)) {
      if (now.kind == EntryKind::kNone) {
        report.missing(board.entry(name));
      } else {
        report.changed(board.entry(name));
      }
      return Standing::kChanged;
    }
    if (old.name.empty()) return Standing::kNew;
    const EntryInfo kept = files.entry_info(hidden, old.name);
    if (is_recorded_file(kept, old.identity)) return Standing::kNew;
    if (kept.kind == EntryKind::kNone) {
      report.missing(hidden.entry(old.name));
    } else {
      report.changed(hidden.entry(old.name));
    }
    return Standing::kChanged;
  }

  // Whether the article file is there as the run wrote it (true), gone after
  // an undo begun (false), or changed (nothing, reported).
  std::optional<bool> article_present(const CreatedArticle& file) {
    const EntryInfo now = data ? files.entry_info(*data, file.name) : EntryInfo{EntryKind::kNone, {}, {}};
    const fs::path path = data ? data->entry(file.name) : join_path(board.entry(kDataDirName), file.name);
    if (now.kind == EntryKind::kNone) {
      if (resuming) return false;
      report.missing(path);
      return std::nullopt;
    }
    const ContentDigest made{file.size, file.hash};
    if (holds_recorded(files, *data, file.name, &file.identity, made) == Recorded::kSame) return true;
    // The run's file went in an undo begun, and another took its name.
    if (resuming && key_of(now.identity) != file.identity) {
      report.file_kept(path);
      return false;
    }
    report.changed(path);
    return std::nullopt;
  }

  // Reports the entry `name` of `dir` that a check found otherwise than
  // the recorded file (`found`, the host's refusal in `failure`): another
  // file is kept and named. False.
  bool not_recorded(Directory& dir, std::string_view name, Recorded found, const HostStatus& failure) {
    switch (found) {
      case Recorded::kOther:
        report.file_kept(dir.entry(name));
        break;
      case Recorded::kAbsent:
        report.missing(dir.entry(name));
        break;
      case Recorded::kUnknown:
      case Recorded::kSame:
        report.file_failed(FileFailure::kNotReplaced, dir.entry(name), failure);
        break;
    }
    return false;
  }

  // Puts the old `name` back over the new one: the kept file renamed, once
  // it is checked right before, or the new one removed when there was none.
  bool put_back(std::string_view name, const KeptOldFile& old) {
    const PlaybackStep step = put_back_old(files, board, name, &hidden, old.name, &old.identity, nullptr);
    if (step.found != Recorded::kSame) return not_recorded(hidden, old.name, step.found, step.done);
    if (!step.done) report.file_failed(FileFailure::kNotReplaced, board.entry(name), step.done);
    return step.done.ok();
  }

  // Both board files as the run wrote them: count.cgi and then index.cgi put
  // back, with the new count.cgi kept aside until both are done.
  bool put_back_pair(const FileIdentity& new_count) {
    if (!remove_if_there(files, hidden, kUndoNewCountName, report)) return false;
    const HostResult<FileIdentity> kept =
        keep_file(files, board, kCountName, new_count, hidden, kUndoNewCountName);
    if (!kept) {
      report.file_failed(FileFailure::kNotCreated, hidden.entry(kUndoNewCountName), kept.status());
      return false;
    }
    if (!put_back(kCountName, record.old_count)) {
      remove_if_there(files, hidden, kUndoNewCountName, report);
      return false;
    }
    if (!put_back(kIndexName, record.old_index)) {
      // The new count.cgi goes back over the old one, which is linked back
      // to its kept name first. Where that cannot be done, the old count.cgi
      // stays beside the new index.cgi, which the next undo puts back.
      HostStatus back = record.old_count.name.empty()
                            ? HostStatus()
                            : files.link_entry(board, kCountName, hidden, record.old_count.name);
      // The new count.cgi kept aside goes forward again, checked to be it.
      if (back) back = put_new_in_place(files, hidden, kUndoNewCountName, key_of(*kept), board, kCountName).done;
      if (!back) report.file_failed(FileFailure::kNotReplaced, board.entry(kCountName), back);
      return false;
    }
    return true;  // the new count.cgi kept aside goes with the rest of the record
  }
};

}  // namespace

UndoResult undo_last_run(FileSystem& files, Directory& board, RunReport& report) {
  UndoResult result;
  result.record = join_path(board.entry(kHiddenDirName), kUndoRecordName);
  FoundUndoRecord found = read_undo_record(files, board);
  if (found.outcome == UndoRecordOutcome::kNone) return result;
  if (found.outcome == UndoRecordOutcome::kUnreadable) {
    result.outcome = UndoOutcome::kUnreadable;
    return result;
  }
  UndoRecord& record = found.record;
  Undo undo{files, board, *found.hidden, nullptr, record, report};
  undo.resuming = record.stage == UndoStage::kUndoing;
  if (undo.resuming) report.resuming();
  undo.data = files.open_subdirectory(board, kDataDirName, LinkRule::kTrusted).directory;

  // Everything is looked at before anything changes.
  FileIdentity count_now;
  FileIdentity index_now;
  const Standing count = undo.stand(kCountName, record.old_count, record.new_count, count_now);
  const Standing index = undo.stand(kIndexName, record.old_index, record.new_index, index_now);
  bool refused = count == Standing::kChanged || index == Standing::kChanged;
  std::vector<const CreatedArticle*> present;
  for (const CreatedArticle& file : record.created) {
    const std::optional<bool> there = undo.article_present(file);
    if (!there) refused = true;
    if (there.value_or(false)) present.push_back(&file);
  }
  if (refused) {
    result.outcome = UndoOutcome::kRefused;
    return result;
  }
  const bool go_ahead = report.go_ahead(static_cast<std::int32_t>(record.created.size()));
  if (interrupt_requested()) {
    result.outcome = UndoOutcome::kInterrupted;
    return result;
  }
  if (!go_ahead) {
    result.outcome = UndoOutcome::kDeclined;
    return result;
  }

  result.outcome = UndoOutcome::kFailed;
  // The undo's progress is in the record it undoes (invariant 11).
  if (!undo.resuming) {
    const HostStatus marked = mark_undo_begun(files, found);
    if (!marked) {
      report.file_failed(FileFailure::kNotWritten, result.record, marked);
      return result;
    }
  }
  bool board_back = true;
  if (count == Standing::kNew && index == Standing::kNew) {
    board_back = undo.put_back_pair(count_now);
  } else if (count == Standing::kNew) {
    board_back = undo.put_back(kCountName, record.old_count);
  } else if (index == Standing::kNew) {
    board_back = undo.put_back(kIndexName, record.old_index);
  }
  // The article files go once no index lists them.
  if (!board_back) return result;
  bool whole = true;
  for (const CreatedArticle* file : present) {
    // Each by its identity right before its removal (invariant 3).
    const PlaybackStep step = remove_recorded(files, *undo.data, file->name, &file->identity);
    switch (report_removal(*undo.data, file->name, step, report)) {
      case Removal::kRemoved:
        break;
      case Removal::kGone:  // gone since it was looked at
        report.missing(undo.data->entry(file->name));
        whole = false;
        break;
      case Removal::kKept:
      case Removal::kFailed:
        whole = false;
        break;
    }
  }
  for (Directory* dir : {undo.data.get(), &board}) {
    if (dir == nullptr) continue;
    const HostStatus synced = files.sync_directory(*dir);
    if (!synced) {
      report.file_failed(FileFailure::kNotSynced, dir->path(), synced);
      whole = false;
    }
  }
  // The new count.cgi kept aside, and a kept old file linked back by an undo
  // cut short (the file in place now).
  whole = remove_if_there(files, *found.hidden, kUndoNewCountName, report) && whole;
  whole = remove_kept_files(files, *found.hidden, kept_files_of(record), report) && whole;
  if (!whole) return result;
  const HostStatus removed = files.remove(*found.hidden, kUndoRecordName);
  if (!removed) {
    report.file_failed(FileFailure::kNotRemoved, result.record, removed);
    return result;
  }
  const HostStatus synced = files.sync_directory(*found.hidden);
  if (!synced) {
    report.file_failed(FileFailure::kNotSynced, found.hidden->path(), synced);
    return result;
  }
  result.outcome = UndoOutcome::kUndone;
  result.removed = static_cast<std::int32_t>(record.created.size());
  return result;
}

}  // namespace tolmere
