#include "board/board_room.h"

#include <algorithm>
#include <limits>
#include <string>

#include "board/board_files.h"
#include "board/file_naming.h"
#include "board/journal_writer.h"
#include "board/kept_file.h"
#include "board/run_journal.h"
#include "platform/replace_file.h"

namespace tolmere {
namespace {

constexpr std::uint64_t kAnyHash = std::numeric_limits<std::uint64_t>::max();

// A block size of 0 or 1 leaves the size as it is, which also keeps the division from dividing by
// zero. With 4,096-byte blocks, 4,097 bytes become 8,192 and 0 stays 0.
std::uint64_t rounded(std::uint64_t bytes, std::uint64_t block) {
  if (block <= 1) return bytes;
  return (bytes + block - 1) / block * block;
}

// The bytes of a journal record of `kind` naming `path`.
std::uint64_t record_size(RecordKind kind, const std::filesystem::path& path, const FileKey& identity) {
  JournalRecord record;
  record.kind = kind;
  record.name = journal_path_bytes(path);
  record.identity = identity;
  record.role = BoardFileRole::kExportTemporary;  // the longest role's word
  return serialise(record).size();
}

// What the journal holds before the export's rewrite is written: its header
// and first stage, and the rewrite's temporary file.
std::uint64_t journal_at_start(const RunFiles& run, const std::filesystem::path& export_temporary,
                               const FileKey& largest) {
  JournalRecord header;
  header.kind = RecordKind::kHeader;
  header.run = replacement_name();  // longer than the run's tag taken from it
  JournalRecord started;
  started.kind = RecordKind::kStage;
  started.stage = RunStage::kStarted;
  const FileKey identity{run.export_device, largest.inode};
  return serialise(header).size() + serialise(started).size() +
         record_size(RecordKind::kTemporary, export_temporary, identity) +
         record_size(RecordKind::kBoardFile, export_temporary, identity);
}

// The rest of the journal but its article records: every later stage, the
// temporary files of the board, each with a temporary record and a board
// record: the new index.cgi and count.cgi beside them, the kept old pair in
// `.tolmere`, and the previous run's kept pair.
std::uint64_t journal_besides_articles(const RunFiles& run, const FileKey& largest) {
  std::uint64_t bytes = 0;
  JournalRecord stage;
  stage.kind = RecordKind::kStage;
  for (RunStage later : {RunStage::kExportRewritten, RunStage::kBoardFlushed, RunStage::kRenaming,
                         RunStage::kRenamed, RunStage::kFinished}) {
    stage.stage = later;
    bytes += serialise(stage).size();
  }
  const std::string temporary = replacement_name();
  const std::filesystem::path hidden = join_path(run.board, kHiddenDirName);
  for (const std::filesystem::path* dir : {&run.board, &run.board, &hidden, &hidden}) {
    const std::filesystem::path path = join_path(*dir, temporary);
    bytes += record_size(RecordKind::kTemporary, path, largest) + record_size(RecordKind::kBoardFile, path, largest);
  }
  // The previous generation's two kept files, named before the renames by
  // their plain names.
  JournalRecord previous;
  previous.kind = RecordKind::kPrevious;
  previous.identity = largest;
  for (const std::string_view board_name : {kIndexName, kCountName}) {
    previous.name = kept_name(board_name, std::string(16, 'f'));
    bytes += serialise(previous).size();
  }
  return bytes;
}

// What the journal holds besides for the undo record it becomes: the new
// board files' bytes and the export as the run leaves it.
std::uint64_t undo_records(const RunFiles& run, std::uint64_t index, std::uint64_t count, const FileKey& largest) {
  std::uint64_t bytes = 0;
  JournalRecord record;
  record.kind = RecordKind::kBoardClosed;
  record.role = BoardFileRole::kNewIndex;
  for (const std::uint64_t size : {index, count}) {
    record.size = size;
    record.hash = kAnyHash;
    bytes += serialise(record).size();
  }
  // The export as the run leaves it: rewritten, or as it was.
  record.kind = RecordKind::kExport;
  record.converted.identity = FileKey{run.export_device, run.export_here ? largest.inode : kAnyHash};
  record.converted.joined_hash = kAnyHash;
  record.converted.bytes = ContentDigest{std::max(run.export_size, run.rewrite_size), kAnyHash};
  return bytes + serialise(record).size();
}

}  // namespace

RoomCheck check_room(const ArticleTable& table, const RunFiles& run, const FreeRoom& room) {
  const std::uint64_t block = room.block_size;
  const FileKey largest{room.device, room.largest_file_number};
  const std::string name = article_name(std::string(kStemLength, '0'));
  std::uint64_t articles = 0;
  std::uint64_t article_bytes = 0;
  std::uint64_t journal = 0;
  std::uint64_t index = kMarkerLine.size() + run.kept_index_size;
  std::uint64_t count = kMarkerLine.size() + run.kept_count_size;
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t number = 1; number <= last; ++number) {
    if (!writes_a_file(table, number)) continue;
    const ArticleRecord& record = table.record(number);
    ++articles;
    const std::uint64_t line = article_line_size(record);
    article_bytes += rounded(line, block);
    journal += article_records_size(name, largest, line);
    index += index_line_size();
    count += count_line_size(record.access);
  }
  // A name already taken in `data` costs one more creating record, once.
  JournalRecord creating;
  creating.kind = RecordKind::kCreating;
  creating.name = name;
  journal += run.taken_names * serialise(creating).size();

  const std::filesystem::path export_temporary = join_path(run.export_dir, replacement_name());
  const std::uint64_t first_records = journal_at_start(run, export_temporary, largest);
  journal += first_records + journal_besides_articles(run, largest);
  journal += undo_records(run, index, count, largest);

  // The directories made, where directories take room of their own.
  const std::uint64_t directories =
      room.entry_bytes == 0 ? 0 : (std::uint64_t{run.makes_data} + std::uint64_t{run.makes_hidden}) * block;
  // Copies where no second name can be made.
  std::uint64_t copies = 0;
  if (!room.hard_links) {
    for (const std::optional<std::uint64_t>& old : {run.old_index_size, run.old_count_size}) {
      if (old) copies += rounded(*old, block);
    }
  }
  const std::uint64_t rewrite = run.export_here ? rounded(run.rewrite_size, block) : 0;
  const std::uint64_t freed = run.export_here && run.export_freed ? rounded(run.export_size, block) : 0;

  // The rewrite beside the export, before the first article file.
  const std::uint64_t rewriting = directories + rounded(first_records, block) + rewrite;
  // Right before the renames: every new file there, the export rewritten or
  // left as it was.
  const std::uint64_t renaming = directories + article_bytes + rounded(articles * room.entry_bytes, block) +
                                 rounded(index, block) + rounded(count, block) + rounded(journal, block) + copies + (rewrite > freed ? rewrite - freed : 0);
  const std::uint64_t bytes = std::max(rewriting, renaming);

  // The article files, the new index.cgi and count.cgi, the journal (the
  // undo record to be), the lock file, the copies and the directories made; the
  // rewrite takes the export's place, or stands beside it where the export
  // keeps another name.
  const std::uint64_t rewrite_file = run.export_here && !run.export_freed ? 1 : 0;
  std::uint64_t files = articles + 4 + std::uint64_t{run.makes_data} + std::uint64_t{run.makes_hidden} +
                        rewrite_file;
  if (!room.hard_links) {
    files += std::uint64_t{run.old_index_size.has_value()} + std::uint64_t{run.old_count_size.has_value()};
  }

  RoomCheck check;
  if (room.free_files && *room.free_files < files) {
    check.verdict = RoomVerdict::kTooFewFiles;
    check.needed = files;
    check.left = *room.free_files;
  } else if (room.free_bytes < bytes) {
    check.verdict = RoomVerdict::kTooLittleRoom;
    check.needed = bytes;
    check.left = room.free_bytes;
  }
  return check;
}

}  // namespace tolmere
