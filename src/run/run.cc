#include "run/run.h"

#include <new>
#include <optional>

#include "board/board_files.h"
#include "board/file_naming.h"
#include "platform/dry_run_file_system.h"
#include "platform/interrupt.h"
#include "platform/memory_reserve.h"
#include "run/check_report.h"
#include "run/command_line.h"
#include "run/version.h"
#include "source/loader.h"
#include "source/normaliser.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

Text text_for(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNotCreated:
      return Text::kNotCreated;
    case FileFailure::kNotWritten:
      return Text::kNotWritten;
    case FileFailure::kNotReplaced:
      return Text::kNotReplaced;
    case FileFailure::kNotRemoved:
      return Text::kNotRemoved;
    case FileFailure::kNotSynced:
      return Text::kNotSynced;
  }
  return Text::kNotWritten;
}

// Prints on the console what the writer finds, as it finds it.
class ConsoleBoardReport final : public BoardReport {
 public:
  explicit ConsoleBoardReport(Console& out) : out_(out) {}

  void article_deleted(std::int32_t number) override { out_.say(Text::kDeleted, number); }
  void date_used_up(std::int32_t number, std::string_view date) override {
    out_.say(Text::kDateUsedUp, {number, date});
  }
  void numbers_above_limit(std::int32_t last_number) override { out_.say(Text::kAboveLimit, last_number); }
  void file_failed(FileFailure failure, const fs::path& path) override {
    out_.say(text_for(failure), path_bytes(path));
  }

 private:
  Console& out_;
};

// The state of one conversion that outlives its steps: what the dry run's
// report reads afterwards, the lock, held to the end of the run, and what
// the run has changed, for the end of a run that ran out of memory.
struct Conversion {
  ExportContent content;
  std::optional<BoardResult> board;
  std::unique_ptr<DirectoryLock> lock;
  bool changing = false;  // the first change, the export's rewrite, has begun
  BoardChanges changes;
};

// The checks made before the export is rewritten or a board file touched.
// True when they refuse the run, whose one line they have then said; on
// going ahead the board's lock is taken and kept in `conversion`.
bool refused_by_preflight(FileSystem& files, const fs::path& work_dir, const fs::path& source,
                          const std::string& source_text, Conversion& conversion, Console& out) {
  const fs::path board_files[] = {join_path(work_dir, kIndexName), join_path(work_dir, kCountName)};
  for (const fs::path& board_file : board_files) {
    if (files.same_file(source, board_file)) {
      out.say(Text::kExportIsBoardFile, source_text);
      return true;
    }
  }
  // Nothing is ever written through a link here: a link planted in the
  // board directory cannot send a run elsewhere.
  for (const fs::path& board_file : board_files) {
    const EntryKind kind = files.entry_kind(board_file);
    if (kind != EntryKind::kNone && kind != EntryKind::kRegular) {
      out.say(Text::kBoardFileNotRegular, path_bytes(board_file));
      return true;
    }
  }
  LockResult lock = files.lock_directory(work_dir);
  if (lock.outcome != LockOutcome::kLocked) {
    out.say(lock.outcome == LockOutcome::kHeld ? Text::kBoardLocked : Text::kCannotLock,
            path_bytes(work_dir));
    return true;
  }
  conversion.lock = std::move(lock.lock);
  return false;
}

ExitStatus convert(FileSystem& files, RunState& state, const std::string& source_text, Conversion& conversion,
                   Console& out) {
  const fs::path source = path_from_bytes(source_text);
  ExportContent& content = conversion.content;
  content = read_export(files, source, state.table);
  // An interrupt is looked for after each step, and within the long ones.
  if (interrupt_requested()) return ExitStatus::kInterrupted;
  switch (content.outcome) {
    case ExportOutcome::kLoaded:
      break;
    case ExportOutcome::kCannotOpen:
      out.say(Text::kCannotOpen, source_text);
      return ExitStatus::kNotConverted;
    // A board read only in part is not converted: the board files it would
    // replace may hold more than it does.
    case ExportOutcome::kNotReadToEnd:
      out.say(Text::kNotReadToEnd, source_text);
      return ExitStatus::kNotConverted;
    case ExportOutcome::kNotAnExport:
      out.say(Text::kNotAnExport, source_text);
      return ExitStatus::kNotConverted;
  }
  if (refused_by_preflight(files, state.work_dir, source, source_text, conversion, out)) {
    return ExitStatus::kNotConverted;
  }
  if (interrupt_requested()) return ExitStatus::kInterrupted;

  // The board is converted from the joined export whether or not the file
  // itself could be rewritten. Stopped part-way, the rewrite leaves the
  // export as it was.
  conversion.changing = true;
  const RewriteOutcome rewritten = rewrite_export(files, source, content.joined);
  if (interrupt_requested()) return ExitStatus::kInterrupted;
  switch (rewritten) {
    case RewriteOutcome::kRewritten:
      break;
    case RewriteOutcome::kNotFlushed:
      out.say(Text::kNotFlushed, source_text);
      break;
    case RewriteOutcome::kNotRewritten:
      out.say(Text::kNotRewritten, source_text);
      break;
  }
  std::string().swap(content.joined);  // loaded already: give the memory back

  out.say(Text::kLineCount, state.table.line_count);
  out.say(Text::kLastNumber, state.table.last_number);

  ConsoleBoardReport report(out);
  const BoardResult& board = conversion.board.emplace(
      write_board_files(files, state.table, state.work_dir, report, conversion.changes));
  if (board.outcome == BoardOutcome::kLeftAsItWas && interrupt_requested()) return ExitStatus::kInterrupted;
  return board.outcome == BoardOutcome::kReplaced ? ExitStatus::kConverted : ExitStatus::kFailed;
}

// The last line of a run that reached the writer, after the line of an
// interrupt that came once the new board was going into place.
void say_closing_line(Console& out, const BoardResult& board) {
  if (board.outcome == BoardOutcome::kLeftAsItWas) {
    out.say(Text::kBoardKept);
    return;
  }
  if (interrupt_requested()) out.say(Text::kInterruptTooLate);
  out.say(Text::kConverted, {board.summary.written, board.summary.not_converted()});
}

// The end of a run that ran out of memory: everything it created so far is
// removed (its pending files went as the stack unwound), unless the new board
// was in place already; in a dry run nothing ever is.
ExitStatus after_memory_ran_out(FileSystem& files, bool dry_run, Conversion& conversion, Console& out) {
  if (conversion.changes.in_place && !dry_run) {
    out.say(Text::kOutOfMemoryInPlace);
    return ExitStatus::kFailed;
  }
  ConsoleBoardReport report(out);
  remove_created_files(files, conversion.changes, report);
  out.say(Text::kOutOfMemory);
  return conversion.changing ? ExitStatus::kFailed : ExitStatus::kNotConverted;
}

// The run from the command line on. `files_used` is set to the file system
// the run works through once the mode is known.
ExitStatus run_command(std::span<const std::string> arguments, RunState& state, FileSystem& host,
                       DryRunFileSystem& dry_run, FileSystem*& files_used, Conversion& conversion,
                       Console& out) {
  const CommandLine command = parse_command_line(arguments);
  if (command.mode == Mode::kVersion) {
    out.say(Text::kVersion, {kProgramName, kVersion});
    return ExitStatus::kConverted;
  }
  if (command.mode == Mode::kHelp) {
    out.say(Text::kBanner);
    out.say(Text::kUsage);
    out.say(Text::kHelp);
    return ExitStatus::kConverted;
  }

  files_used = command.mode == Mode::kCheck ? static_cast<FileSystem*>(&dry_run) : &host;
  FileSystem& files = *files_used;
  std::optional<fs::path> here = files.current_directory();
  if (here) {
    state.work_dir = strip_trailing_separator(*here);
    files.create_directory(data_dir_of(state.work_dir));
  }
  out.say(Text::kBanner);
  if (!here) {
    out.say(Text::kNoWorkDir);
    return ExitStatus::kNotConverted;
  }
  if (command.mode == Mode::kInvalid) {
    out.say(Text::kInvalidParameter);
    out.say(Text::kUsage);
    return ExitStatus::kUsage;
  }

  const ExitStatus status = convert(files, state, command.export_path, conversion, out);
  // A dry run has nothing to finish: an interrupt stops it wherever it comes.
  const auto stopped_by_interrupt = [&] {
    if (status != ExitStatus::kInterrupted && !(command.mode == Mode::kCheck && interrupt_requested())) {
      return false;
    }
    out.say(Text::kInterrupted);
    return true;
  };
  if (stopped_by_interrupt()) return ExitStatus::kInterrupted;
  if (command.mode == Mode::kConvert && conversion.board) say_closing_line(out, *conversion.board);
  if (command.mode == Mode::kCheck) {
    CheckFindings findings;
    if (conversion.content.outcome == ExportOutcome::kLoaded ||
        conversion.content.outcome == ExportOutcome::kNotAnExport) {
      findings.stats = &conversion.content.stats;
    }
    if (conversion.board) findings.summary = &conversion.board->summary;
    findings.status = status;
    print_check_report(out, files, state.work_dir, findings);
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
  ExitStatus status = ExitStatus::kFailed;
  // The one exception that crosses modules: an allocation that failed
  // anywhere in the run ends it here.
  try {
    std::unique_ptr<RunState> own_state = given_state ? nullptr : std::make_unique<RunState>();
    RunState& state = given_state ? *given_state : *own_state;
    status = run_command(arguments, state, host, dry_run, files, conversion, out);
  } catch (const std::bad_alloc&) {
    reserve.release();
    status = after_memory_ran_out(*files, files == &dry_run, conversion, out);
  }
  if (!out.failed()) return status;
  err.say(Text::kStdoutFailed);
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
