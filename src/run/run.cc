#include "run/run.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>

#include "board/board_files.h"
#include "board/board_room.h"
#include "board/file_naming.h"
#include "board/kept_lines.h"
#include "board/playback.h"
#include "board/journal_writer.h"
#include "board/undo_record.h"
#include "platform/dry_run_file_system.h"
#include "platform/interrupt.h"
#include "platform/memory_reserve.h"
#include "board/kept_file.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"
#include "run/check_report.h"
#include "run/command_line.h"
#include "run/confirm.h"
#include "run/console_report.h"
#include "run/failure_reason.h"
#include "run/map_output.h"
#include "run/recover_run.h"
#include "run/shared_refusals.h"
#include "run/undo_run.h"
#include "run/version.h"
#include "source/loader.h"
#include "source/normaliser.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

// The state of one conversion that outlives its steps: what the dry run's
// report reads afterwards, the open directories, the lock, held to the end
// of the run, and what the run has changed, for the end of a run that ran
// out of memory.
struct Conversion {
  ExportContent content;
  std::optional<BoardResult> board;
  std::unique_ptr<BoardLock> lock;
  std::unique_ptr<Directory> board_dir;
  std::unique_ptr<Directory> data;
  BoardChanges changes;                    // with the run's state: how far it got
  std::unique_ptr<JournalWriter> journal;  // from right before the first change
  std::optional<KeptLines> kept;           // a merged run's kept lines, once read
  std::optional<std::string> old_index;    // the board's index.cgi as the preflight read it
  std::int32_t unlisted = 0;               // of its articles, those the new index.cgi does not list
};

// The end of the run's journal, decided here alone: removed when the run
// left nothing behind (it completed, or it failed and took back all it had
// changed), left in place for the next run otherwise.
void finish_journal(Conversion& conversion) {
  if (!conversion.journal) return;
  RunProgress& progress = conversion.changes.progress;
  if (progress.left_over()) {
    conversion.journal->leave();
  } else {
    // Not pushed to the disk: a journal that loses this record says only
    // that the run got as far as it did, and a later run then finds nothing
    // left to recover. A complete run's journal is its record now.
    if (is_run_step(progress.stage(), RunStage::kFinished)) progress.move_to(RunStage::kFinished);
    conversion.journal->finish();
  }
  progress.end_journal();
  conversion.journal.reset();
}

// The board's own index.cgi and count.cgi: the export must be neither, and
// each must be absent or a regular file (nothing is ever written through a
// link in the board directory, so a link planted there cannot send a run
// elsewhere). True when that refuses the run, whose line has then been
// said; otherwise `old` holds what was found.
bool refused_for_board_files(FileSystem& files, Directory& board, const ExportFile& source,
                             const std::string& source_text, OldBoard& old, Console& out) {
  const std::string_view names[] = {kIndexName, kCountName};
  EntryInfo found[2];
  for (std::size_t i = 0; i < 2; ++i) {
    found[i] = files.entry_info(board, names[i]);
    if (found[i].kind == EntryKind::kRegular && same_file(found[i].identity, source.identity)) {
      out.say(Text::kExportIsBoardFile, source_text);
      return true;
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (found[i].kind == EntryKind::kTooLong) {
      out.say(Text::kPathTooLong, path_bytes(board.entry(names[i])));
      return true;
    }
    if (found[i].kind != EntryKind::kNone && found[i].kind != EntryKind::kRegular) {
      out.say(Text::kBoardFileNotRegular, path_bytes(board.entry(names[i])));
      return true;
    }
  }
  if (found[0].kind == EntryKind::kRegular) old.index = found[0].identity;
  if (found[1].kind == EntryKind::kRegular) old.count = found[1].identity;
  return false;
}

// `data`: a directory, or a link to one that the running user or root made.
// True when that refuses the run; otherwise `conversion.data` holds it open,
// or nothing when there is no `data` yet.
bool refused_for_data(FileSystem& files, Directory& board, Conversion& conversion, Console& out) {
  OpenedSubdirectory data = files.open_subdirectory(board, kDataDirName, LinkRule::kTrusted);
  switch (data.outcome) {
    case SubdirectoryOutcome::kOpened:
      conversion.data = std::move(data.directory);
      return false;
    case SubdirectoryOutcome::kAbsent:
      return false;
    case SubdirectoryOutcome::kNotDirectory:
    case SubdirectoryOutcome::kUntrustedLink:
      out.say(Text::kDataRefused, path_bytes(board.entry(kDataDirName)));
      return true;
    case SubdirectoryOutcome::kFailed:
      break;
  }
  out.say(Text::kDataCannotOpen, path_bytes(board.entry(kDataDirName)));
  return true;
}

// The file system that holds `data` (the board directory's, before there
// is one) has clearly too little room or too few new files for the run:
// the new board, the run's own records and kept copies, the directories it
// makes, and the export's rewrite when it is on that file system. True when
// that refuses the run, whose line has then been said. Where the host
// cannot tell, the run goes ahead.
bool refused_for_room(FileSystem& files, Directory& board, const Conversion& conversion,
                      const ExportFile& source, const OldBoard& old, const RunState& state, Console& out) {
  Directory& holder = conversion.data ? *conversion.data : board;
  const HostResult<FreeRoom> room = files.free_room(holder);
  if (!room) return false;
  RunFiles run;
  run.board = board.path();
  run.export_dir = source.dir->path();
  run.export_device = source.identity.device;
  run.export_here = room->device == source.identity.device;
  run.export_size = source.identity.size;
  run.rewrite_size = conversion.content.joined_size;
  run.export_freed = source.identity.links == 1;
  if (old.index) run.old_index_size = old.index->size;
  if (old.count) run.old_count_size = old.count->size;
  if (conversion.kept) {
    run.kept_index_size = conversion.kept->index.size();
    run.kept_count_size = conversion.kept->count.size();
  }
  run.makes_data = !conversion.data;
  run.makes_hidden = files.entry_info(board, kHiddenDirName).kind == EntryKind::kNone;
  if (conversion.data) {
    // Where `data` cannot be listed, every name counts as free: the creates
    // answer for themselves.
    const HostResult<std::vector<std::string>> taken = files.list_directory(*conversion.data);
    if (taken) run.taken_names = taken->size();
  }
  const RoomCheck check = check_room(state.table, run, *room);
  const auto figure = [](std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
  };
  const std::string where = path_bytes(board.entry(kDataDirName));
  switch (check.verdict) {
    case RoomVerdict::kEnough:
      return false;
    case RoomVerdict::kTooLittleRoom:
      // The room needed in KB rounded up, the room left rounded down.
      out.say(Text::kNoRoom, {figure((check.needed + 1023) / 1024), figure(check.left / 1024), where});
      return true;
    case RoomVerdict::kTooFewFiles:
      out.say(Text::kNoFileRoom, {figure(check.needed), figure(check.left), where});
      return true;
  }
  return false;
}

// The refusals of a read export, in their order: one line said and true.
bool refused_for_content(const ExportContent& content, const std::string& source_text, Console& out) {
  switch (content.outcome) {
    case ExportOutcome::kLoaded:
    case ExportOutcome::kNotAnExport:  // reported after the board's own checks
      return false;
    case ExportOutcome::kCannotOpen:
      out.say(Text::kCannotOpen, source_text);
      return true;
    // A board read only in part is not converted: the board files it would
    // replace may hold more than it does.
    case ExportOutcome::kNotReadToEnd:
      out.say(Text::kNotReadToEnd, source_text);
      return true;
    case ExportOutcome::kChanged:
      out.say(Text::kExportChanged, source_text);
      return true;
  }
  return true;
}

// The undo record, when the board has one: a conversion waits for an undo
// begun to be completed, goes ahead only on a record it can read whole, and
// does not convert again the export the last completed run converted (the
// same joined content, or the very bytes that run left in it). True when
// that refuses the run, whose line has then been said.
bool refused_for_undo_record(FileSystem& files, Directory& board, const ExportContent& content,
                             const std::string& source_text, Console& out) {
  const FoundUndoRecord found = read_undo_record(files, board);
  switch (found.outcome) {
    case UndoRecordOutcome::kNone:
      return false;
    case UndoRecordOutcome::kUnreadable:
      say_undo_record_unreadable(board, out);
      return true;
    case UndoRecordOutcome::kRead:
      break;
  }
  if (found.record.stage == UndoStage::kUndoing) {
    out.say(Text::kUndoUnfinished, path_bytes(board.path()));
    return true;
  }
  const ExportDigest& last = found.record.converted;
  if (content.joined_hash == last.joined_hash || content.bytes == last.bytes) {
    out.say(Text::kAlreadyConverted, source_text);
    return true;
  }
  return false;
}

// A merged run's reading of the board's index.cgi and count.cgi: true when
// that refuses the run, whose line has then been said; otherwise the lines
// to keep are in `conversion.kept` and `old`, or there are none.
bool refused_for_merge(FileSystem& files, Directory& board, Conversion& conversion, OldBoard& old,
                       Console& out) {
  ReadKeptLines read = read_kept_lines(files, board, old);
  switch (read.outcome) {
    case KeptLinesOutcome::kNothing:
      return false;
    case KeptLinesOutcome::kRead:
      conversion.kept = std::move(read.lines);
      old.kept = &*conversion.kept;
      return false;
    case KeptLinesOutcome::kUnreadable:
      out.say(Text::kMergeUnreadable, path_bytes(board.entry(read.file)));
      return true;
    case KeptLinesOutcome::kNoCount:
      out.say(Text::kMergeNoCount, {read.lines.articles, path_bytes(board.entry(kCountName))});
      return true;
    case KeptLinesOutcome::kNoMarker:
      out.say(Text::kMergeNoMarker, path_bytes(board.entry(read.file)));
      return true;
    case KeptLinesOutcome::kLineCounts:
      out.say(Text::kMergeLineCounts, {read.lines.articles, read.count_lines, path_bytes(board.path())});
      return true;
    case KeptLinesOutcome::kBadLine:
      out.say(Text::kMergeBadLine, {path_bytes(board.entry(kIndexName)), read.line});
      return true;
    case KeptLinesOutcome::kStemTwice:
      out.say(Text::kMergeStemTwice, {path_bytes(board.entry(kIndexName)), read.stem});
      return true;
  }
  return true;
}

// The checks are made in one order, and the first that applies is reported:
// the export can be opened (a link at its path another user made is not
// followed); the lock; a run that did not finish in this
// board (its journal in `.tolmere`): recovered before anything else, or the
// run refused when the journal cannot be read whole or changes while it is
// read (a dry run only says what it would recover and goes on as if it
// had); the export read whole and unchanged;
// the export is not the board's own index.cgi or count.cgi; those are
// regular files; `data`; the export is not UTF-8; it holds a conf.LastNum
// line; the undo record (an undo begun, a record that cannot be read, the
// same export converted by the last completed run); for --merge, the lines to keep;
// the board directory and `data` take
// new files, and their file system has room for the board; a window of the
// run's own asks whether to go on. Only then is anything changed: the journal started, `data` made, the export
// rewritten, the board written, and once it is in place, its journal made
// the undo record.
ExitStatus convert(FileSystem& files, RunState& state, Directory& board, const std::string& argument,
                   bool dry_run, bool merge, Conversion& conversion, Console& out) {
  const fs::path source_path = path_from_argument(argument);
  // The name as messages show it: the argument itself on POSIX hosts, as
  // far as the ANSI code page can show it on Windows.
  const std::string source_text = path_bytes(source_path);
  OpenedExport opened = open_export(files, source_path);
  if (!opened) {
    if (opened.untrusted_link) {
      out.say(Text::kExportLinkRefused, source_text);
    } else if (is_too_long(opened.status)) {
      out.say(Text::kPathTooLong, source_text);
    } else {
      out.say(Text::kCannotOpen, source_text);
      out.say(Text::kCannotOpenReason, failure_reason(opened.status, out.encoding()));
      // A name written as the host writes an option may have been meant as one.
      if (written_as_host_option(argument)) out.say(Text::kSeeHelp);
    }
    return ExitStatus::kNotConverted;
  }
  ExportFile& source = *opened.handle;

  LockResult lock = files.lock_board(board, LockMode::kHold);
  if (refused_for_lock(lock, board, out)) return ExitStatus::kNotConverted;
  conversion.lock = std::move(lock.lock);
  if (refused_for_hidden_directory(files, board, out)) return ExitStatus::kNotConverted;
  if (lock.outcome == LockOutcome::kLocked) {
    if (const std::optional<ExitStatus> ended = recover_unfinished_run(files, board, dry_run, out)) {
      return *ended;
    }
  }

  ExportContent& content = conversion.content;
  content = read_export(source, state.table);
  // An interrupt is looked for after each step, and within the long ones.
  if (interrupt_requested()) return ExitStatus::kInterrupted;
  if (refused_for_content(content, source_text, out)) return ExitStatus::kNotConverted;
  OldBoard old;
  if (refused_for_board_files(files, board, source, source_text, old, out)) return ExitStatus::kNotConverted;
  if (refused_for_data(files, board, conversion, out)) return ExitStatus::kNotConverted;
  // Converted, a UTF-8 export would garble every Korean text of the board.
  // The mark comes first: it hides the first line, the conf.LastNum line of
  // an export, and iconv stops at it.
  if (content.stats.begins_with_bom) {
    out.say(Text::kUtf8ByteOrderMark, source_text);
    return ExitStatus::kNotConverted;
  }
  if (content.stats.raw_utf8 || content.stats.decoded_utf8) {
    out.say(content.stats.raw_utf8 ? Text::kUtf8Export : Text::kUtf8Values, source_text);
    return ExitStatus::kNotConverted;
  }
  if (content.outcome == ExportOutcome::kNotAnExport) {
    out.say(Text::kNotAnExport, source_text);
    return ExitStatus::kNotConverted;
  }
  if (refused_for_undo_record(files, board, content, source_text, out)) return ExitStatus::kNotConverted;
  if (merge && refused_for_merge(files, board, conversion, old, out)) return ExitStatus::kNotConverted;
  // What the board lists now, for the articles the new index.cgi drops.
  if (old.index && !old.kept) conversion.old_index = read_whole_file(files, board, kIndexName);
  // The board directory takes the new index.cgi and count.cgi (and `data`
  // when there is none yet), `data` the article files: where the host says
  // the running user could create none, nothing is changed.
  const HostStatus board_takes = files.can_add_file(board);
  if (!board_takes) {
    out.say(Text::kTakesNoNewFile, {path_bytes(board.path()), failure_reason(board_takes, out.encoding())});
    return ExitStatus::kNotConverted;
  }
  if (conversion.data) {
    const HostStatus data_takes = files.can_add_file(*conversion.data);
    if (!data_takes) {
      out.say(Text::kTakesNoNewFile,
              {path_bytes(board.entry(kDataDirName)), failure_reason(data_takes, out.encoding())});
      return ExitStatus::kNotConverted;
    }
  }
  if (refused_for_room(files, board, conversion, source, old, state, out)) return ExitStatus::kNotConverted;

  if (interrupt_requested()) return ExitStatus::kInterrupted;
  // Last, a window of the run's own asks before anything changes.
  if (!dry_run) {
    const BoardSummary expected = expected_summary(state.table);
    if (!confirmed(out, Text::kConfirmConvert,
                   {path_bytes(board.path()), expected.written, expected.not_converted()})) {
      if (interrupt_requested()) return ExitStatus::kInterrupted;
      out.say(Text::kDeclinedConvert, path_bytes(board.path()));
      return ExitStatus::kNotConverted;
    }
  }

  // The journal is on the disk before the first change of any file.
  HostStatus journal_refused;
  conversion.changes.run = new_run_tag();
  conversion.journal = JournalWriter::start(files, board, conversion.changes.run, journal_refused);
  if (!conversion.journal) {
    out.say(Text::kNotCreated, {path_bytes(board.entry(kHiddenDirName) / path_from_name(kJournalName)),
                                failure_reason(journal_refused, out.encoding())});
    return ExitStatus::kNotConverted;
  }
  conversion.changes.progress.start(*conversion.journal);
  JournalWriter& journal = *conversion.journal;

  if (!conversion.data) {
    Opened<Directory> made = files.make_directory(board, kDataDirName, 0777);
    if (!made) {
      out.say(Text::kNotCreated,
              {path_bytes(board.entry(kDataDirName)), failure_reason(made.status, out.encoding())});
      return ExitStatus::kNotConverted;
    }
    // A web server that reads the board's files reads `data` too.
    const std::uint32_t given = made.handle->identity().mode & 07777;
    const std::uint32_t mode = data_directory_mode(old, given);
    const HostStatus moded = mode == given ? HostStatus() : files.set_directory_mode(*made.handle, mode);
    if (!moded) {
      out.say(Text::kNotCreated, {path_bytes(board.entry(kDataDirName)), failure_reason(moded, out.encoding())});
      return ExitStatus::kFailed;
    }
    conversion.data = std::move(made.handle);
  }

  // The export's directory is named by its path and key before anything is
  // made there, so that a later run acts there only while the path leads to
  // that very directory. A journal that takes no more records fails the
  // rewrite before it makes its temporary file.
  const HostResult<DirectoryKey> export_key = files.directory_key(*source.dir);
  if (export_key) journal.enter_export_directory(source.dir->path(), *export_key);

  // The board is converted from the joined export whether or not the file
  // itself could be rewritten. Stopped part-way, the rewrite leaves the
  // export as it was.
  ContentDigest rewritten_bytes = content.bytes;
  // Outside the board, the temporary file is known again by its identity;
  // where the directory could not be named, none is made.
  JournalTemporaries recorded(journal, TemporaryPlace::kExport, BoardFileRole::kExportTemporary);
  ForbidTemporaries forbidden;
  TemporaryRecord* record = export_key ? static_cast<TemporaryRecord*>(&recorded) : &forbidden;
  const Rewritten rewritten = rewrite_export(files, *source.dir, source.name, source.identity, content.bytes,
                                             content.long_lines, &rewritten_bytes, record);
  // A journal that takes no more records fails the writing pass before it
  // creates a file.
  conversion.changes.progress.move_to(RunStage::kExportRewritten);
  if (interrupt_requested()) return ExitStatus::kInterrupted;
  switch (rewritten.outcome) {
    case RewriteOutcome::kRewritten:
      break;
    case RewriteOutcome::kNotFlushed:
      out.say(Text::kNotFlushed, {source_text, failure_reason(rewritten.status, out.encoding())});
      break;
    case RewriteOutcome::kNotRewritten:
      out.say(Text::kNotRewritten, {source_text, failure_reason(rewritten.status, out.encoding())});
      break;
  }

  out.say(Text::kLineCount, state.table.line_count);
  out.say(Text::kLastNumber, state.table.last_number);

  // The export as this run leaves it, for an undo and to know it again: its
  // record goes on the disk before the renames are decided.
  const EntryInfo exported = files.entry_info(*source.dir, source.name);
  conversion.changes.converted = ExportDigest{key_of(exported.identity), content.joined_hash, rewritten_bytes};
  ConsoleReport report(out, board.path(), dry_run);
  const BoardResult& board_result = conversion.board.emplace(
      write_board_files(files, state.table, board, *conversion.data, old, report, conversion.changes));
  if (conversion.old_index) conversion.unlisted = no_longer_listed(*conversion.old_index, state.table);
  if (board_result.outcome == BoardOutcome::kLeftAsItWas && interrupt_requested()) {
    return ExitStatus::kInterrupted;
  }
  const bool in_place = board_result.outcome == BoardOutcome::kReplaced ||
                        board_result.outcome == BoardOutcome::kReplacedNotFlushed;
  if (!in_place) return ExitStatus::kFailed;
  if (!commit_undo_record(files, conversion.changes, report)) {
    // commit_undo_record moved the run to kUnrecorded.
    return ExitStatus::kFailed;
  }
  return board_result.outcome == BoardOutcome::kReplaced ? ExitStatus::kSucceeded : ExitStatus::kFailed;
}

// The last line of a run that reached the writer, after the line of an
// interrupt that came once the new board was going into place. It names
// the board directory, `board_text`.
void say_closing_line(Console& out, const BoardResult& board, std::int32_t unlisted,
                      const std::string& board_text) {
  const BoardSummary& summary = board.summary;
  switch (board.outcome) {
    case BoardOutcome::kLeftAsItWas:
      out.say(Text::kBoardKept, {summary.written, summary.not_converted(), board_text});
      return;
    case BoardOutcome::kNotRestored:
      out.say(Text::kBoardNotRestored, {summary.written, summary.not_converted(), board_text});
      return;
    case BoardOutcome::kReplaced:
    case BoardOutcome::kReplacedNotFlushed:
      break;
  }
  if (interrupt_requested()) out.say(Text::kInterruptTooLate);
  if (unlisted > 0) {
    out.say(Text::kConvertedUnlisted,
            {summary.written, summary.not_converted(), summary.undated_count(), unlisted, board_text});
  } else {
    out.say(Text::kConverted, {summary.written, summary.not_converted(), summary.undated_count(), board_text});
  }
}

// A completed run whose undo record could not be written: said after the
// closing line, naming the hidden directory.
void say_undo_not_recorded(Console& out, const Conversion& conversion) {
  if (conversion.changes.progress.stage() != RunStage::kUnrecorded || !conversion.board_dir) return;
  out.say(Text::kUndoNotRecorded, path_bytes(conversion.board_dir->entry(kHiddenDirName)));
}

// The end of a run that ran out of memory: everything it created so far is
// removed (its pending files went as the stack unwound), unless the new board
// was in place already; in a dry run nothing ever is.
ExitStatus after_memory_ran_out(FileSystem& files, bool dry_run, Conversion& conversion, Console& out) {
  if (conversion.changes.progress.in_place() && !dry_run) {
    // A complete run whose journal did not yet become its undo record
    // leaves it for the next run, which makes it the record.
    if (conversion.changes.progress.stage() == RunStage::kRenamed) conversion.changes.progress.leave_for_next_run();
    finish_journal(conversion);
    out.say(Text::kOutOfMemoryInPlace);
    return ExitStatus::kFailed;
  }
  ConsoleReport report(out, conversion.board_dir ? conversion.board_dir->path() : std::filesystem::path(),
                       dry_run);
  // Cut short between the two renames: the old count.cgi goes back first.
  const HostStatus put_back =
      conversion.board_dir ? put_back_count(files, *conversion.board_dir, conversion.changes) : HostStatus();
  if (!put_back) {
    report.file_failed(FileFailure::kNotReplaced, conversion.board_dir->entry(kCountName), put_back);
    conversion.changes.progress.leave_for_next_run();
  }
  // The pending board files removed themselves as the stack unwound; the
  // rest goes as in a failed run, the kept count.cgi kept while count.cgi
  // is not back.
  roll_back_in_memory(files, conversion.data.get(), conversion.changes, {}, report);
  finish_journal(conversion);
  if (!put_back) {
    out.say(Text::kBoardNotRestored, {conversion.changes.written, conversion.changes.not_converted,
                                      path_bytes(conversion.board_dir->path())});
    return ExitStatus::kFailed;
  }
  out.say(Text::kOutOfMemory);
  return conversion.changes.progress.changing() ? ExitStatus::kFailed : ExitStatus::kNotConverted;
}

// The line that names what is wrong with a command line of Mode::kInvalid,
// where the command line shows it.
void say_mistake(Console& out, const CommandLine& command) {
  switch (command.mistake) {
    case Mistake::kNone:
      return;
    case Mistake::kUnknownOption:
      out.say(Text::kUnknownOption, command.word);
      return;
    case Mistake::kNoFileName:
      out.say(Text::kNoFileName);
      return;
    case Mistake::kFileNames:
      out.say(Text::kFileNames, command.file_names);
      return;
    case Mistake::kTakesNoFileName:
      out.say(Text::kTakesNoFileName, {command.word, command.other});
      return;
    case Mistake::kTwice:
      out.say(Text::kOptionTwice, command.word);
      return;
    case Mistake::kNotTogether:
      out.say(Text::kOptionsApart, {command.word, command.other});
      return;
  }
}

// The run from the command line on. `files_used` is set to the file system
// the run works through once the mode is known; `last_line_says` is cleared
// for a run whose last line says nothing of the board (--help, --version, a
// wrong command line, a map). A run that prints a map says everything else
// on `err`.
ExitStatus run_command(std::span<const std::string> arguments, RunState& state, FileSystem& host,
                       DryRunFileSystem& dry_run, FileSystem*& files_used, Conversion& conversion,
                       bool& last_line_says, Console& out, Console& err) {
  const CommandLine command = parse_command_line(arguments);
  if (command.mode == Mode::kVersion || command.mode == Mode::kHelp) {
    last_line_says = false;
    if (command.mode == Mode::kVersion) {
      out.say(Text::kVersion, {kProgramName, kVersion});
    } else {
      out.say(Text::kBanner);
      out.say(Text::kUsage);
      out.say(Text::kHelp);
    }
    return ExitStatus::kSucceeded;
  }

  const bool dry = is_dry_run(command.mode);
  files_used = dry ? static_cast<FileSystem*>(&dry_run) : &host;
  FileSystem& files = *files_used;
  // Standard output holds a map alone.
  const bool map = prints_map(command.mode);
  MapRunConsole map_console(err);
  Console& said = map ? static_cast<Console&>(map_console) : out;
  if (map) last_line_says = false;

  HostResult<fs::path> here = files.current_directory();
  Opened<Directory> board;
  if (here) {
    state.work_dir = strip_trailing_separator(*here);
    board = files.open_working_directory(state.work_dir);
  }
  said.say(Text::kBanner);
  // Started from the desktop, the run works in whatever directory the
  // desktop chose: it names it before anything there changes.
  if (board && out.is_own_window()) said.say(Text::kBoardDirectory, path_bytes(state.work_dir));
  if (!board) {
    // A working directory deeper than the host's paths reach is said to be
    // exactly that.
    if (here && is_too_long(board.status)) {
      said.say(Text::kPathTooLong, path_bytes(state.work_dir));
    } else {
      said.say(Text::kNoWorkDir);
    }
    return ExitStatus::kNotConverted;
  }
  conversion.board_dir = std::move(board.handle);
  // The closing lines name the board directory.
  const std::string board_text = path_bytes(conversion.board_dir->path());
  if (command.mode == Mode::kInvalid) {
    last_line_says = false;
    out.say(Text::kInvalidParameter);
    out.say(Text::kUsage);
    say_mistake(out, command);
    out.say(Text::kSeeHelp);
    return ExitStatus::kUsage;
  }
  if (command.mode == Mode::kUndo || command.mode == Mode::kCheckUndo) {
    const ExitStatus undone = run_undo(files, *conversion.board_dir, command.mode == Mode::kCheckUndo, out);
    if (undone == ExitStatus::kInterrupted) out.say(Text::kInterrupted, board_text);
    return undone;
  }
  if (command.mode == Mode::kMap) return run_map_lookup(files, *conversion.board_dir, out, said);

  const bool real = !dry;
  const bool reports = dry && !map;  // a dry run that prints its report
  const ExitStatus status = convert(files, state, *conversion.board_dir, command.export_path, dry,
                                    merges(command.mode), conversion, said);
  finish_journal(conversion);
  // A dry run has nothing to finish: an interrupt stops it wherever it comes.
  const auto stopped_by_interrupt = [&] {
    if (status != ExitStatus::kInterrupted && !(dry && interrupt_requested())) return false;
    said.say(Text::kInterrupted, board_text);
    return true;
  };
  if (stopped_by_interrupt()) return ExitStatus::kInterrupted;
  if (real && conversion.board) {
    say_closing_line(out, *conversion.board, conversion.unlisted, board_text);
    say_undo_not_recorded(out, conversion);
  }
  if (map && status == ExitStatus::kSucceeded) say_map(out, written_map(state.table));
  if (reports) {
    CheckFindings findings;
    // Behind a byte-order mark the lines say nothing: the mark hides the first.
    const ExportContent& content = conversion.content;
    if ((content.outcome == ExportOutcome::kLoaded || content.outcome == ExportOutcome::kNotAnExport) &&
        !content.stats.begins_with_bom) {
      findings.stats = &content.stats;
    }
    if (conversion.board) findings.summary = &conversion.board->summary;
    findings.status = status;
    findings.unlisted = conversion.unlisted;
    if (conversion.kept) findings.kept = conversion.kept->articles;
    // The report tells what the board directory holds now, not what the dry
    // run pretended to make there, and a refused run may not have come to
    // `data`: both are asked of the host, which is only read. Of the files
    // in `data`, those a pretended recovery removed do not stay.
    const std::unique_ptr<Directory> data =
        host.open_subdirectory(*conversion.board_dir, kDataDirName, LinkRule::kTrusted).directory;
    print_check_report(out, {host, dry_run}, *conversion.board_dir, data.get(), findings);
    if (stopped_by_interrupt()) return ExitStatus::kInterrupted;
  }
  return status;
}

// The run with `state`, or with a fresh one made here when it is null.
ExitStatus run_guarded(std::span<const std::string> arguments, RunState* given_state, FileSystem& host,
                       Console& out, Console& err) {
  // Nothing here allocates: all of the run that can is inside the try.
  MemoryReserve reserve;
  DryRunFileSystem dry_run(host);
  FileSystem* files = &host;
  Conversion conversion;
  bool last_line_says = true;
  ExitStatus status = ExitStatus::kFailed;
  std::filesystem::path worked_in;
  // With standard output to a file or pipe, the status line goes to a
  // standard error that is a terminal.
  if (!out.shows_status() && err.shows_status()) out.show_status_on(&err);
  // The one exception that crosses modules: an allocation that failed
  // anywhere in the run ends it here.
  try {
    std::unique_ptr<RunState> own_state = given_state ? nullptr : std::make_unique<RunState>();
    RunState& state = given_state ? *given_state : *own_state;
    status = run_command(arguments, state, host, dry_run, files, conversion, last_line_says, out, err);
    worked_in = state.work_dir;
  } catch (const std::bad_alloc&) {
    reserve.release();
    status = after_memory_ran_out(*files, files == &dry_run, conversion, out);
  }
  out.clear_status();
  out.show_status_on(nullptr);
  // No other run waits for this one's window to close.
  conversion.lock.reset();
  // When standard output failed, standard error gets one line: what the run
  // did, that is its last line (the closing line, a refusal, the verdict of
  // --check), where it has one that says what became of the board. It is
  // taken before a window of the run's own adds its closing lines.
  // The copy is made only for a window of the run's own, since the rest of
  // a run short of memory must not allocate here.
  const bool own_window = out.is_own_window();
  const std::optional<SaidLine> kept = own_window ? out.last_said() : std::nullopt;
  const std::optional<SaidLine>& last = own_window ? kept : out.last_said();
  // A window of the run's own closes as the run ends: it stays until the
  // user has read it.
  if (own_window) {
    if (!worked_in.empty()) out.say(Text::kWorkedIn, path_bytes(worked_in));
    out.say(Text::kPressEnter);
    out.wait_for_enter();
  }
  if (!out.failed()) return status;
  if (last_line_says && last) {
    err.say(Text::kStdoutFailedLast, console_text(last->text, err.encoding(), last->arguments));
  } else {
    err.say(Text::kStdoutFailed);
  }
  return status == ExitStatus::kInterrupted ? status : ExitStatus::kFailed;
}

}  // namespace

ExitStatus run_conversion(std::span<const std::string> arguments, RunState& state, FileSystem& files,
                          Console& out, Console& err) {
  return run_guarded(arguments, &state, files, out, err);
}

ExitStatus run_conversion(std::span<const std::string> arguments, FileSystem& files, Console& out,
                          Console& err) {
  return run_guarded(arguments, nullptr, files, out, err);
}

}  // namespace tolmere
