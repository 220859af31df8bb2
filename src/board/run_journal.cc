#include "board/run_journal.h"

#include <algorithm>
#include <array>
#include <optional>

#include "board/record_line.h"

namespace tolmere {
namespace {

constexpr std::string_view kMagic = "tolmere-journal";
constexpr std::array<std::string_view, 6> kStageNames = {"started",  "export-rewritten", "board-flushed",
                                                         "renaming", "renamed",          "finished"};
static_assert(kStageNames.size() == static_cast<std::size_t>(RunStage::kFinished) + 1);

constexpr std::array<std::string_view, 5> kRoleNames = {"new-index", "new-count", "kept-count", "new-undo",
                                                        "export-temporary"};
static_assert(kRoleNames.size() == static_cast<std::size_t>(BoardFileRole::kExportTemporary) + 1);

// The record's name, a blank, its device, a blank and its inode.
void append_named_identity(std::string& out, const JournalRecord& record) {
  append_hex(out, record.name);
  out.push_back(' ');
  append_number(out, record.identity.device);
  out.push_back(' ');
  append_number(out, record.identity.inode);
}

bool is_run_tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

std::string serialise(const JournalRecord& record) {
  std::string line;
  switch (record.kind) {
    case RecordKind::kHeader:
      line.append(kMagic);
      line.push_back(' ');
      append_number(line, record.version);
      line.push_back(' ');
      line.append(record.run);
      break;
    case RecordKind::kTemporary:
      line.append("temporary ");
      append_hex(line, record.name);
      break;
    case RecordKind::kCreating:
      line.append("creating ");
      append_hex(line, record.name);
      break;
    case RecordKind::kCreated:
      line.append("created ");
      append_named_identity(line, record);
      break;
    case RecordKind::kWritten:
      line.append("written ");
      append_hex(line, record.name);
      line.push_back(' ');
      append_number(line, record.size);
      line.push_back(' ');
      append_hash(line, record.hash);
      break;
    case RecordKind::kStage:
      line.append("stage ");
      line.append(kStageNames[static_cast<std::size_t>(record.stage)]);
      break;
    case RecordKind::kBoardFile:
      line.append("board ");
      line.append(kRoleNames[static_cast<std::size_t>(record.role)]);
      line.push_back(' ');
      append_named_identity(line, record);
      break;
  }
  seal_line(line);
  return line;
}

std::uint64_t article_records_size(std::string_view name, const FileKey& identity, std::uint64_t size) {
  JournalRecord record;
  record.name = std::string(name);
  record.identity = identity;
  record.size = size;
  std::uint64_t bytes = 0;
  for (RecordKind kind : {RecordKind::kCreating, RecordKind::kCreated, RecordKind::kWritten}) {
    record.kind = kind;
    bytes += serialise(record).size();
  }
  return bytes;
}

RecordOutcome parse_record(std::string_view line, JournalRecord& record) {
  std::string_view body;
  switch (unseal_line(line, body)) {
    case LineOutcome::kWhole:
      break;
    case LineOutcome::kTorn:
      return RecordOutcome::kTorn;
    case LineOutcome::kCorrupt:
      return RecordOutcome::kCorrupt;
  }

  const std::vector<std::string_view> fields = fields_of(body);
  const std::string_view kind = fields[0];
  JournalRecord read;
  if (kind == kMagic && fields.size() == 3) {
    const std::optional<std::uint64_t> version = number_of(fields[1]);
    if (!version) return RecordOutcome::kCorrupt;
    if (*version != kJournalVersion) return RecordOutcome::kOtherVersion;
    if (!is_run_tag(fields[2])) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kHeader;
    read.version = kJournalVersion;
    read.run = std::string(fields[2]);
  } else if (kind == "temporary" && fields.size() == 2) {
    std::optional<std::string> name = bytes_of_hex(fields[1]);
    if (!name) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kTemporary;
    read.name = std::move(*name);
  } else if (kind == "creating" && fields.size() == 2) {
    std::optional<std::string> name = bytes_of_hex(fields[1]);
    if (!name) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kCreating;
    read.name = std::move(*name);
  } else if (kind == "created" && fields.size() == 4) {
    std::optional<std::string> name = bytes_of_hex(fields[1]);
    const std::optional<std::uint64_t> device = number_of(fields[2]);
    const std::optional<std::uint64_t> inode = number_of(fields[3]);
    if (!name || !device || !inode) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kCreated;
    read.name = std::move(*name);
    read.identity = {*device, *inode};
  } else if (kind == "written" && fields.size() == 4) {
    std::optional<std::string> name = bytes_of_hex(fields[1]);
    const std::optional<std::uint64_t> size = number_of(fields[2]);
    const std::optional<std::uint64_t> content = hash_of_hex(fields[3]);
    if (!name || !size || !content) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kWritten;
    read.name = std::move(*name);
    read.size = *size;
    read.hash = *content;
  } else if (kind == "board" && fields.size() == 5) {
    std::size_t role = 0;
    while (role < kRoleNames.size() && kRoleNames[role] != fields[1]) ++role;
    std::optional<std::string> name = bytes_of_hex(fields[2]);
    const std::optional<std::uint64_t> device = number_of(fields[3]);
    const std::optional<std::uint64_t> inode = number_of(fields[4]);
    if (role == kRoleNames.size() || !name || !device || !inode) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kBoardFile;
    read.role = static_cast<BoardFileRole>(role);
    read.name = std::move(*name);
    read.identity = {*device, *inode};
  } else if (kind == "stage" && fields.size() == 2) {
    std::size_t stage = 0;
    while (stage < kStageNames.size() && kStageNames[stage] != fields[1]) ++stage;
    if (stage == kStageNames.size()) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kStage;
    read.stage = static_cast<RunStage>(stage);
  } else {
    return RecordOutcome::kCorrupt;
  }
  record = std::move(read);
  return RecordOutcome::kRecord;
}

JournalOutcome parse_journal(std::string_view bytes, RunJournal& journal) {
  RunJournal read;
  bool header_seen = false;
  while (!bytes.empty()) {
    JournalRecord record;
    switch (parse_record(bytes, record)) {
      case RecordOutcome::kRecord:
        break;
      case RecordOutcome::kTorn:
        return JournalOutcome::kTorn;
      case RecordOutcome::kCorrupt:
        return JournalOutcome::kCorrupt;
      case RecordOutcome::kOtherVersion:
        return header_seen ? JournalOutcome::kCorrupt : JournalOutcome::kOtherVersion;
    }
    bytes.remove_prefix(bytes.find('\n') + 1);
    if ((record.kind == RecordKind::kHeader) == header_seen) return JournalOutcome::kCorrupt;
    switch (record.kind) {
      case RecordKind::kHeader:
        header_seen = true;
        read.version = record.version;
        read.run = std::move(record.run);
        break;
      case RecordKind::kTemporary:
        read.temporaries.push_back(std::move(record.name));
        break;
      case RecordKind::kCreating:
        read.creating.insert(record.name);
        break;
      case RecordKind::kCreated:
        read.creating.erase(record.name);
        // A name is created once in a run.
        if (!read.files.try_emplace(record.name, JournalFile{record.identity}).second) {
          return JournalOutcome::kCorrupt;
        }
        break;
      case RecordKind::kWritten: {
        const auto file = read.files.find(record.name);
        if (file == read.files.end() || file->second.written) return JournalOutcome::kCorrupt;
        file->second.written = true;
        file->second.size = record.size;
        file->second.hash = record.hash;
        break;
      }
      case RecordKind::kBoardFile: {
        // Its temporary name was entered before the file was made.
        const bool entered = std::find(read.temporaries.begin(), read.temporaries.end(), record.name) !=
                             read.temporaries.end();
        if (!entered ||
            !read.board_files.try_emplace(record.role, JournalBoardFile{record.name, record.identity})
                 .second) {
          return JournalOutcome::kCorrupt;
        }
        break;
      }
      case RecordKind::kStage:
        // Stages only go forward.
        if (record.stage < read.stage) return JournalOutcome::kCorrupt;
        read.stage = record.stage;
        break;
    }
  }
  if (!header_seen) return JournalOutcome::kTorn;  // nothing, or not even its first record
  journal = std::move(read);
  return JournalOutcome::kWhole;
}

}  // namespace tolmere
