// The one playback of a run's changes: the steps that put the old board
// back from what was done, newest first, or put the new one in place, for a run that failed or ran out
// of memory (from what it holds in memory), the recovery of a killed run
// (from its journal) and --undo (from the undo record); and the removal of
// a generation's kept files that completing a run and an undo share. Every
// step that acts on a file a record names checks it by identity right
// before (invariant 3 of DESIGN.md); the caller reports what it found
// (invariant 13).
#ifndef TOLMERE_BOARD_PLAYBACK_H_
#define TOLMERE_BOARD_PLAYBACK_H_

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "board/board_files.h"
#include "board/recorded_file.h"
#include "board/run_report.h"
#include "board/run_journal.h"
#include "platform/file_system.h"
#include "platform/replace_file.h"

namespace tolmere {

// What one step found right before it acted, and what the act answered:
// `found` is kSame when the step acted (or had no record to check against);
// otherwise nothing was done and `done` holds the host's refusal (a code of
// 0 where another file, or none, stands at the name).
struct PlaybackStep {
  Recorded found = Recorded::kSame;
  HostStatus done;
};

// Puts the old board file `name` of `board` back: the kept file `kept` of
// `hidden` renamed over it, or, with no kept file (empty `kept`), the new one
// removed. With `kept_identity` the kept file is checked to be that file
// first; with `new_identity` (no kept file) the entry at `name` is checked
// to be the new file. Allocates nothing when neither is given.
PlaybackStep put_back_old(FileSystem& files, Directory& board, std::string_view name, Directory* hidden,
                          std::string_view kept, const FileKey* kept_identity, const FileKey* new_identity);

// What a removal of a file a record names came to, once reported.
enum class Removal {
  kRemoved,  // it went
  kGone,     // nothing stood at its name any more
  kKept,     // another file stands there: kept, and named (RunReport::file_kept)
  kFailed,   // the host refused the look or the removal: reported (kNotRemoved)
};

// Reports what removing the entry `name` of `dir` came to (`step`, from
// remove_recorded): the one account of a removal for the recovery, the undo
// and the removal of a generation's kept files.
Removal report_removal(Directory& dir, std::string_view name, const PlaybackStep& step, RunReport& report);

// The one step forward: puts the new file `from` of `from_dir` in place of
// `target` of `to_dir` by a rename, once it is checked right before to be
// the file of `identity`: a completed run's new board files and its journal
// as the undo record, for the recovery that completes it.
PlaybackStep put_new_in_place(FileSystem& files, Directory& from_dir, std::string_view from, const FileKey& identity,
                              Directory& to_dir, std::string_view target);

// Removes the entry `name` of `dir`; with `identity`, only once it is
// checked to be that regular file. Allocates nothing without `identity`.
PlaybackStep remove_recorded(FileSystem& files, Directory& dir, std::string_view name, const FileKey* identity);

// When only the new count.cgi went into place, puts the old one back by a
// rename (removes the new one, when there was none), from what `changes`
// holds. Success when the two board files are a pair, old or new,
// afterwards; otherwise the host's refusal. Allocates nothing (invariant 12).
HostStatus put_back_count(FileSystem& files, Directory& board, BoardChanges& changes);

// Plays back, newest first, what a run holds in memory of its changes once
// the old count.cgi is back in place (put_back_count) or could not be: the
// old board files it kept in the hidden directory (the kept count.cgi only
// while the old one is back, since it is then the one copy of it; the last
// completed run's stay, invariant 10), the board files of `pending` still
// under their temporary names, and every article file of changes.created.
// Each failure is reported (kNotRemoved, and the run left for the next one).
void roll_back_in_memory(FileSystem& files, Directory* data, BoardChanges& changes,
                         std::span<std::unique_ptr<PendingFile>* const> pending, RunReport& report);

// Removes the entry `name` of the hidden directory `hidden` when there is
// one (none for an empty name), without a look at what it is: for the run's
// own names there, which no one else writes (invariant 1). A failure is
// reported (kNotRemoved); false then.
bool remove_if_there(FileSystem& files, Directory& hidden, std::string_view name, RunReport& report);

// Removes the old board files `kept` from `hidden`, each only while it is
// the very file named, checked right before its removal (invariant 3);
// another file in its place is kept and reported, and so is a failure.
// False when one could not be removed or told.
bool remove_kept_files(FileSystem& files, Directory& hidden, const std::vector<JournalBoardFile>& kept,
                       RunReport& report);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_PLAYBACK_H_
