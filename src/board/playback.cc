#include "board/playback.h"

#include <string>

namespace tolmere {
namespace {

// Removes the kept file `name` of this run from the hidden directory, if
// any; a failure is reported and leaves the journal for the next run.
void discard_kept(FileSystem& files, BoardChanges& changes, std::string& name, RunReport& report) {
  if (!changes.hidden || name.empty()) return;
  const HostStatus removed = files.remove(*changes.hidden, name);
  if (!removed) {
    changes.progress.leave_for_next_run();
    report.file_failed(FileFailure::kNotRemoved, changes.hidden->entry(name), removed);
  }
  name.clear();
}

// Removes the pending file `file` under its temporary name, if any.
void abandon_pending(std::unique_ptr<PendingFile>& file, BoardChanges& changes, RunReport& report) {
  if (file) {
    const HostStatus removed = file->abandon();
    if (!removed) {
      changes.progress.leave_for_next_run();
      report.file_failed(FileFailure::kNotRemoved, file->temporary_path(), removed);
    }
  }
  file.reset();
}

// What a step that found otherwise than `found` == kSame answers.
PlaybackStep not_acted(Recorded found, const HostStatus& failure) {
  return PlaybackStep{found, found == Recorded::kUnknown ? failure : HostStatus::failure(0)};
}

// Removes every file of changes.created from `data`, reporting each one that
// cannot be removed (kNotRemoved, and the run left for the next one), and empties
// the list.
void remove_created_files(FileSystem& files, Directory& data, BoardChanges& changes, RunReport& report) {
  for (const CreatedArticle& file : changes.created) {
    // The run's own, just made: no look, and no allocation.
    const HostStatus removed = remove_recorded(files, data, file.name, nullptr).done;
    if (removed) continue;
    changes.progress.leave_for_next_run();
    report.file_failed(FileFailure::kNotRemoved, data.entry(file.name), removed);
  }
  changes.created.clear();
}

}  // namespace

PlaybackStep put_back_old(FileSystem& files, Directory& board, std::string_view name, Directory* hidden,
                          std::string_view kept, const FileKey* kept_identity, const FileKey* new_identity) {
  HostStatus failure;
  if (kept.empty()) {
    if (new_identity) {
      const Recorded found = check_recorded(files, board, name, *new_identity, &failure);
      if (found != Recorded::kSame) return not_acted(found, failure);
    }
    return PlaybackStep{Recorded::kSame, files.remove(board, name)};
  }
  if (kept_identity) {
    const Recorded found = check_recorded(files, *hidden, kept, *kept_identity, &failure);
    if (found != Recorded::kSame) return not_acted(found, failure);
  }
  return PlaybackStep{Recorded::kSame, files.rename_over(*hidden, kept, board, name)};
}

PlaybackStep put_new_in_place(FileSystem& files, Directory& from_dir, std::string_view from, const FileKey& identity,
                              Directory& to_dir, std::string_view target) {
  HostStatus failure;
  const Recorded found = check_recorded(files, from_dir, from, identity, &failure);
  if (found != Recorded::kSame) return not_acted(found, failure);
  return PlaybackStep{Recorded::kSame, files.rename_over(from_dir, from, to_dir, target)};
}

PlaybackStep remove_recorded(FileSystem& files, Directory& dir, std::string_view name, const FileKey* identity) {
  if (identity) {
    HostStatus failure;
    const Recorded found = check_recorded(files, dir, name, *identity, &failure);
    if (found != Recorded::kSame) return not_acted(found, failure);
  }
  return PlaybackStep{Recorded::kSame, files.remove(dir, name)};
}

HostStatus put_back_count(FileSystem& files, Directory& board, BoardChanges& changes) {
  if (changes.progress.stage() != RunStage::kCountRenamed) return HostStatus();
  // What the run holds in memory is its own: no look, and no allocation.
  const HostStatus put_back =
      put_back_old(files, board, kCountName, changes.hidden.get(), changes.kept_count, nullptr, nullptr).done;
  if (!put_back) return put_back;
  changes.kept_count.clear();
  changes.progress.move_to(RunStage::kRenaming);
  return put_back;
}

void roll_back_in_memory(FileSystem& files, Directory* data, BoardChanges& changes,
                         std::span<std::unique_ptr<PendingFile>* const> pending, RunReport& report) {
  // Once count.cgi is a pair with index.cgi again (invariant 8), nothing
  // kept of the old board is needed.
  const bool count_back = changes.progress.stage() != RunStage::kCountRenamed;
  if (count_back) discard_kept(files, changes, changes.kept_count, report);
  discard_kept(files, changes, changes.kept_index, report);
  for (std::unique_ptr<PendingFile>* file : pending) abandon_pending(*file, changes, report);
  if (data) remove_created_files(files, *data, changes, report);
}

Removal report_removal(Directory& dir, std::string_view name, const PlaybackStep& step, RunReport& report) {
  switch (step.found) {
    case Recorded::kAbsent:
      return Removal::kGone;
    case Recorded::kOther:
      report.file_kept(dir.entry(name));
      return Removal::kKept;
    case Recorded::kUnknown:
    case Recorded::kSame:
      break;
  }
  if (step.found == Recorded::kSame && step.done) return Removal::kRemoved;
  report.file_failed(FileFailure::kNotRemoved, dir.entry(name), step.done);
  return Removal::kFailed;
}

bool remove_if_there(FileSystem& files, Directory& hidden, std::string_view name, RunReport& report) {
  if (name.empty() || files.entry_info(hidden, name).kind == EntryKind::kNone) return true;
  const HostStatus removed = files.remove(hidden, name);
  if (!removed) report.file_failed(FileFailure::kNotRemoved, hidden.entry(name), removed);
  return removed.ok();
}

bool remove_kept_files(FileSystem& files, Directory& hidden, const std::vector<JournalBoardFile>& kept,
                       RunReport& report) {
  bool whole = true;
  for (const JournalBoardFile& file : kept) {
    const PlaybackStep step = remove_recorded(files, hidden, file.name, &file.identity);
    if (report_removal(hidden, file.name, step, report) == Removal::kFailed) whole = false;
  }
  return whole;
}

}  // namespace tolmere
