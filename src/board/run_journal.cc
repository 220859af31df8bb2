/*
 * Turns the records of a run's log into sealed lines of text and back, and folds a whole log into
 * one RunJournal. Going out, serialise picks the words and fields by the record's kind and seals
 * the line. Coming back, parse_journal walks the bytes line by line, lets parse_record check each
 * line by itself, and then checks it against the records before it. Both directions share the word
 * tables below, so a word or a field order changed for one has to be changed for the other.
 * Neither parser touches its output argument until everything it read has passed.
 */
#include "board/run_journal.h"

#include <algorithm>
#include <array>
#include <optional>

#include "board/board_files.h"
#include "board/file_naming.h"
#include "board/kept_file.h"
#include "board/record_line.h"
#include "platform/replace_file.h"

namespace tolmere {
namespace {

constexpr std::string_view kMagic = kJournalMagic;
// The position of a word is the value of its RunStage: serialise indexes with the enumerator, and
// parse_record casts the position back. Stages after kUndoing have no word here, so a kStage
// record must hold one for which is_logged is true.
constexpr std::array<std::string_view, 7> kStageNames = {"started", "export-rewritten", "board-flushed",
                                                         "renaming", "renamed", "finished", "undoing"};
// Catches a stage added without its word, or a word without its stage. It compares counts only:
// two words swapped would still compile and change what a log says.
static_assert(kStageNames.size() == static_cast<std::size_t>(RunStage::kUndoing) + 1);

// In the order of BoardFileRole, since the position is cast to the role and back.
constexpr std::array<std::string_view, 5> kRoleNames = {"new-index", "new-count", "kept-count", "kept-index",
                                                        "export-temporary"};
static_assert(kRoleNames.size() == static_cast<std::size_t>(BoardFileRole::kExportTemporary) + 1);

// In the order of TemporaryPlace, for the same reason.
constexpr std::array<std::string_view, 3> kPlaceNames = {"board", "hidden", "export"};
static_assert(kPlaceNames.size() == static_cast<std::size_t>(TemporaryPlace::kExport) + 1);

// The tag is written as it is, not as hex digits, so it must be a single field: a blank or an LF
// in it would break the line apart. "7f3k" passes; "7F3k" and the empty tag do not.
bool is_run_tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (char c : tag) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The index of `word` in `names`; names.size() when it is none of them.
template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& names, std::string_view word) {
  // std::find gives end() for an unknown word, so the result is then N, one past the last valid
  // position. Callers must rule that value out before they cast it to an enum.
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), word) - names.begin());
}

// The plain name of a temporary file in `place`, or of an article file,
// from its hex digits: the only names a journal may hold. In the hidden
// directory the old board files are kept under names of their own.
std::optional<std::string> temporary_name(std::string_view hex, TemporaryPlace place) {
  // Hex digits can spell any bytes, a path separator included, so the name is checked after
  // decoding and not before.
  std::optional<std::string> name = bytes_of_hex(hex);
  if (!name || !is_plain_name(*name)) return std::nullopt;
  // The exemption holds for the hidden directory alone: a kept name entered for the board or the
  // export's directory is refused, and there only the form of a replacement name passes.
  const bool kept = place == TemporaryPlace::kHidden &&
                    (is_kept_name(*name, kIndexName) || is_kept_name(*name, kCountName));
  if (!kept && !is_replacement_name(*name)) return std::nullopt;
  return name;
}
std::optional<std::string> article_name_of(std::string_view hex) {
  // Stricter than temporary_name: a replacement name is not enough here, so a record about an
  // article file cannot name a temporary one.
  std::optional<std::string> name = bytes_of_hex(hex);
  if (!name || !is_plain_name(*name) || !is_article_name(*name)) return std::nullopt;
  return name;
}

// The size is a decimal field and the hash a hex one. Both must be readable, as half a digest
// could not tell a file's bytes.
std::optional<ContentDigest> digest_of_fields(std::string_view size, std::string_view hash) {
  const std::optional<std::uint64_t> s = number_of(size);
  const std::optional<std::uint64_t> h = hash_of_hex(hash);
  if (!s || !h) return std::nullopt;
  return ContentDigest{*s, *h};
}

// Borrows the number checks of file_key_of; the volume travels through its device field and comes
// out unchanged.
std::optional<DirectoryKey> directory_key_of(std::string_view volume, std::string_view inode) {
  const std::optional<FileKey> key = file_key_of(volume, inode);
  if (!key) return std::nullopt;
  return DirectoryKey{key->device, key->inode};
}

}  // namespace

std::optional<FileKey> file_key_of(std::string_view device, std::string_view inode) {
  const std::optional<std::uint64_t> d = number_of(device);
  const std::optional<std::uint64_t> i = number_of(inode);
  if (!d || !i) return std::nullopt;
  return FileKey{*d, *i};
}

TemporaryPlace place_of(BoardFileRole role) {
  // Without a default case a compiler can warn when a new role is missing here. The export's role
  // leaves the switch by its break and gets its place from the return below.
  switch (role) {
    case BoardFileRole::kNewIndex:
    case BoardFileRole::kNewCount:
      return TemporaryPlace::kBoard;
    case BoardFileRole::kKeptCount:
    case BoardFileRole::kKeptIndex:
      return TemporaryPlace::kHidden;
    case BoardFileRole::kExportTemporary:
      break;
  }
  return TemporaryPlace::kExport;
}

// The order of the fields in each case is the format: parse_record reads them by position and
// insists on their exact count. A field added here therefore needs the matching index and count
// there, and a new kJournalVersion, since logs already on a disk would otherwise read as corrupt.
std::string serialise(const JournalRecord& record) {
  RecordLines line;
  switch (record.kind) {
    case RecordKind::kHeader:
      line.word(kMagic).number(record.version).pair(record.directory.volume, record.directory.inode);
      line.word(record.run);
      break;
    case RecordKind::kExportDirectory:
      line.word("export-directory").name(record.name).pair(record.directory.volume, record.directory.inode);
      break;
    case RecordKind::kTemporary:
      line.word("temporary").word(kPlaceNames[static_cast<std::size_t>(record.place)]).name(record.name);
      break;
    case RecordKind::kCreating:
      line.word("creating").name(record.name);
      break;
    case RecordKind::kCreated:
      // The number must lie between 1 and kHighestArticle. A negative one would turn into a huge
      // unsigned value here, and the line would be refused as corrupt when read back.
      line.word("created").number(static_cast<std::uint64_t>(record.number)).name(record.name);
      line.pair(record.identity.device, record.identity.inode);
      break;
    case RecordKind::kClosed:
      line.word("closed").name(record.name).number(record.size).hash(record.hash);
      break;
    case RecordKind::kBoardClosed:
      // Any role has a word, but parse_record takes this record for kNewIndex and kNewCount only;
      // with another role the whole journal would read as corrupt.
      line.word("board-closed").word(kRoleNames[static_cast<std::size_t>(record.role)]);
      line.number(record.size).hash(record.hash);
      break;
    case RecordKind::kExport: {
      const ExportDigest& converted = record.converted;
      line.word("export").pair(converted.identity.device, converted.identity.inode).hash(converted.joined_hash);
      line.number(converted.bytes.size).hash(converted.bytes.hash);
      break;
    }
    case RecordKind::kStage:
      line.word("stage").word(kStageNames[static_cast<std::size_t>(record.stage)]);
      break;
    case RecordKind::kBoardFile:
      line.word("board").word(kRoleNames[static_cast<std::size_t>(record.role)]).name(record.name);
      line.pair(record.identity.device, record.identity.inode);
      break;
    case RecordKind::kPrevious:
      line.word("previous").name(record.name).pair(record.identity.device, record.identity.inode);
      break;
  }
  return line.end_line().take();
}

// Builds the real lines and counts their bytes, so the result follows the format by itself when
// serialise changes. As the number is set to the highest, a file with a one-digit number such as 7
// is counted a few bytes too long rather than too short.
std::uint64_t article_records_size(std::string_view name, const FileKey& identity, std::uint64_t size) {
  JournalRecord record;
  record.name = std::string(name);
  record.identity = identity;
  record.size = size;
  record.number = kHighestArticle;  // the most digits a number takes
  std::uint64_t bytes = 0;
  // One record serves all three kinds, because serialise writes only the fields that belong to the
  // kind it is given.
  for (RecordKind kind : {RecordKind::kCreating, RecordKind::kCreated, RecordKind::kClosed}) {
    record.kind = kind;
    bytes += serialise(record).size();
  }
  return bytes;
}

// The seal is checked before any field is looked at, so a damaged line is told apart from a whole
// line with wrong contents. `line` may run on past its first LF: parse_journal passes all the
// bytes it has left.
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

  // The fields are views, not copies; what the record keeps is put into strings of its own, so it
  // outlives the bytes it was read from.
  const std::vector<std::string_view> fields = fields_of(body);
  const std::string_view kind = fields[0];
  JournalRecord read;
  // Only two fields are asked for at first, because the header of another version may have a
  // different number of them. A sealed header of version 3 gives kOtherVersion whatever follows
  // the version; one of version 4 must have exactly five fields or is corrupt.
  if (kind == kMagic && fields.size() >= 2) {
    const std::optional<std::uint64_t> version = number_of(fields[1]);
    if (!version) return RecordOutcome::kCorrupt;
    if (*version != kJournalVersion) return RecordOutcome::kOtherVersion;
    const std::optional<DirectoryKey> board =
        fields.size() == 5 ? directory_key_of(fields[2], fields[3]) : std::nullopt;
    if (!board || !is_run_tag(fields[4])) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kHeader;
    read.version = kJournalVersion;
    read.directory = *board;
    read.run = std::string(fields[4]);
  } else if (kind == "export-directory" && fields.size() == 4) {
    // No is_plain_name check here, unlike the other names: this one is a whole path, separators
    // included.
    std::optional<std::string> path = bytes_of_hex(fields[1]);
    const std::optional<DirectoryKey> key = directory_key_of(fields[2], fields[3]);
    if (!path || !key) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kExportDirectory;
    read.name = std::move(*path);
    read.directory = *key;
  } else if (kind == "temporary" && fields.size() == 3) {
    const std::size_t place = index_of(kPlaceNames, fields[1]);
    // An unknown place is sorted out before the cast, and the missing name then stands for both
    // faults in the single test below.
    std::optional<std::string> name =
        place == kPlaceNames.size() ? std::nullopt : temporary_name(fields[2], static_cast<TemporaryPlace>(place));
    if (!name) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kTemporary;
    read.place = static_cast<TemporaryPlace>(place);
    read.name = std::move(*name);
  } else if (kind == "creating" && fields.size() == 2) {
    std::optional<std::string> name = article_name_of(fields[1]);
    if (!name) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kCreating;
    read.name = std::move(*name);
  } else if (kind == "created" && fields.size() == 5) {
    const std::optional<std::uint64_t> number = number_of(fields[1]);
    std::optional<std::string> name = article_name_of(fields[2]);
    const std::optional<FileKey> identity = file_key_of(fields[3], fields[4]);
    // The range is checked on the 64-bit value, before it is narrowed. 4294967297 would become 1
    // as a 32-bit number and pass for the first article.
    if (!number || *number < 1 || *number > static_cast<std::uint64_t>(kHighestArticle) || !name || !identity) {
      return RecordOutcome::kCorrupt;
    }
    read.kind = RecordKind::kCreated;
    read.number = static_cast<std::int32_t>(*number);
    read.name = std::move(*name);
    read.identity = *identity;
  } else if (kind == "closed" && fields.size() == 4) {
    std::optional<std::string> name = article_name_of(fields[1]);
    const std::optional<ContentDigest> digest = digest_of_fields(fields[2], fields[3]);
    if (!name || !digest) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kClosed;
    read.name = std::move(*name);
    read.size = digest->size;
    read.hash = digest->hash;
  } else if (kind == "board-closed" && fields.size() == 4) {
    // An unknown word gives 5, which equals neither of the two roles allowed below, so it needs no
    // test of its own.
    const std::size_t role = index_of(kRoleNames, fields[1]);
    const std::optional<ContentDigest> digest = digest_of_fields(fields[2], fields[3]);
    // Only the new board files are closed by the run.
    if ((role != static_cast<std::size_t>(BoardFileRole::kNewIndex) &&
         role != static_cast<std::size_t>(BoardFileRole::kNewCount)) ||
        !digest) {
      return RecordOutcome::kCorrupt;
    }
    read.kind = RecordKind::kBoardClosed;
    read.role = static_cast<BoardFileRole>(role);
    read.size = digest->size;
    read.hash = digest->hash;
  } else if (kind == "export" && fields.size() == 6) {
    const std::optional<FileKey> identity = file_key_of(fields[1], fields[2]);
    // Two different hashes: this one is of the export's joined content, the one in the digest of
    // the file's bytes.
    const std::optional<std::uint64_t> joined = hash_of_hex(fields[3]);
    const std::optional<ContentDigest> digest = digest_of_fields(fields[4], fields[5]);
    if (!identity || !joined || !digest) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kExport;
    read.converted = ExportDigest{*identity, *joined, *digest};
  } else if (kind == "board" && fields.size() == 5) {
    const std::size_t role = index_of(kRoleNames, fields[1]);
    // The role decides the place, and the place decides which names are allowed; a new-index
    // record, for example, has to carry a replacement name.
    std::optional<std::string> name = role == kRoleNames.size()
                                          ? std::nullopt
                                          : temporary_name(fields[2], place_of(static_cast<BoardFileRole>(role)));
    const std::optional<FileKey> identity = file_key_of(fields[3], fields[4]);
    // Must come before the kept_as calls, which read *name without checking it.
    if (role == kRoleNames.size() || !name || !identity) return RecordOutcome::kCorrupt;
    // A kept old file under the name of its own board file.
    const auto kept_as = [&name](std::string_view board_name) { return is_kept_name(*name, board_name); };
    // temporary_name lets through a replacement name, or the kept name of either board file, in
    // the hidden directory. This narrows it down: a kept-index record with the kept name of
    // count.cgi passed there and is refused here.
    if ((role == static_cast<std::size_t>(BoardFileRole::kKeptIndex) && !kept_as(kIndexName)) ||
        (role == static_cast<std::size_t>(BoardFileRole::kKeptCount) && !kept_as(kCountName))) {
      return RecordOutcome::kCorrupt;
    }
    read.kind = RecordKind::kBoardFile;
    read.role = static_cast<BoardFileRole>(role);
    read.name = std::move(*name);
    read.identity = *identity;
  } else if (kind == "previous" && fields.size() == 4) {
    // The record has no role, so the kept name of either board file will do. temporary_name is not
    // used because it would also accept a replacement name.
    std::optional<std::string> name = bytes_of_hex(fields[1]);
    const std::optional<FileKey> identity = file_key_of(fields[2], fields[3]);
    // Only the kept old board files.
    if (!name || !is_plain_name(*name) || (!is_kept_name(*name, kIndexName) && !is_kept_name(*name, kCountName)) ||
        !identity) {
      return RecordOutcome::kCorrupt;
    }
    read.kind = RecordKind::kPrevious;
    read.name = std::move(*name);
    read.identity = *identity;
  } else if (kind == "stage" && fields.size() == 2) {
    // The table holds only the stages a log keeps, so no line can bring in a stage that exists in
    // memory alone.
    const std::size_t stage = index_of(kStageNames, fields[1]);
    if (stage == kStageNames.size()) return RecordOutcome::kCorrupt;
    read.kind = RecordKind::kStage;
    read.stage = static_cast<RunStage>(stage);
  } else {
    // An unknown kind ends here, and so does a known kind with the wrong number of fields.
    return RecordOutcome::kCorrupt;
  }
  record = std::move(read);
  return RecordOutcome::kRecord;
}

// Each turn of the loop takes one line off the front of `bytes`. Everything is gathered in `read`,
// so a return from the middle of the loop leaves the caller's journal alone.
JournalOutcome parse_journal(std::string_view bytes, RunJournal& journal) {
  RunJournal read;
  bool header_seen = false;
  const std::size_t all = bytes.size();
  while (!bytes.empty()) {
    // A power cut may tear the last record, and only the last (invariant 6):
    // one that is cut short or fails its hash there was never written, and
    // the log ends before it. Anywhere else it is corruption.
    const std::size_t line_end = bytes.find('\n');
    // True when no LF is left, or when the next one is the final byte: in 40 bytes, an LF at
    // position 39 ends the last record.
    const bool last = line_end == std::string_view::npos || line_end + 1 == bytes.size();
    std::string_view body;
    // The seal is looked at here first because parse_record cannot know whether its line is the
    // last. Once the seal holds, the allowance for the last record is over: a sealed line with a
    // wrong field is corrupt there too.
    const LineOutcome line = unseal_line(bytes, body);
    if (line != LineOutcome::kWhole) {
      // A line without an LF can only be the last. The break leaves the bad tail in `bytes`, which
      // is what keeps it out of whole_size.
      if (line == LineOutcome::kTorn || last) break;
      return JournalOutcome::kCorrupt;
    }
    JournalRecord record;
    switch (parse_record(bytes, record)) {
      case RecordOutcome::kRecord:
        break;
      case RecordOutcome::kTorn:
        return JournalOutcome::kTorn;
      case RecordOutcome::kCorrupt:
        return JournalOutcome::kCorrupt;
      case RecordOutcome::kOtherVersion:
        // Only the first record can say that the log is of another version; a second header is out
        // of place whatever its version.
        return header_seen ? JournalOutcome::kCorrupt : JournalOutcome::kOtherVersion;
    }
    // The LF is there, since the line was found whole. The record owns its strings, so its bytes
    // can be dropped before it is used.
    bytes.remove_prefix(bytes.find('\n') + 1);
    // Refuses two cases in one test: a first record that is no header (false == false) and a
    // header after the first (true == true).
    if ((record.kind == RecordKind::kHeader) == header_seen) return JournalOutcome::kCorrupt;
    switch (record.kind) {
      case RecordKind::kHeader:
        header_seen = true;
        read.version = record.version;
        read.board = record.directory;
        read.run = std::move(record.run);
        break;
      case RecordKind::kExportDirectory:
        if (read.export_directory) return JournalOutcome::kCorrupt;
        read.export_directory = JournalDirectory{std::move(record.name), record.directory};
        break;
      case RecordKind::kTemporary:
        // The export's directory is entered before anything is made there.
        if (record.place == TemporaryPlace::kExport && !read.export_directory) return JournalOutcome::kCorrupt;
        read.temporaries.push_back(JournalTemporary{record.place, std::move(record.name)});
        break;
      case RecordKind::kCreating:
        read.creating.insert(record.name);
        break;
      case RecordKind::kCreated:
        // The create is now known to have happened, so the name no longer counts as undecided.
        read.creating.erase(record.name);
        // A name is created once in a run.
        if (!read.files.try_emplace(record.name, JournalFile{record.identity, record.number}).second) {
          return JournalOutcome::kCorrupt;
        }
        break;
      case RecordKind::kClosed: {
        const auto file = read.files.find(record.name);
        // A close needs its created record before it and may come once, so a size and hash already
        // read are not replaced by later ones.
        if (file == read.files.end() || file->second.closed) return JournalOutcome::kCorrupt;
        file->second.closed = true;
        file->second.size = record.size;
        file->second.hash = record.hash;
        break;
      }
      case RecordKind::kBoardFile: {
        // Its temporary name was entered before the file was made, in the
        // place of its role.
        const JournalTemporary entered{place_of(record.role), record.name};
        const bool known = std::find(read.temporaries.begin(), read.temporaries.end(), entered) !=
                           read.temporaries.end();
        // try_emplace runs only for a known name and does not overwrite: a second file for the
        // same role fails the insertion and makes the journal corrupt.
        if (!known ||
            !read.board_files.try_emplace(record.role, JournalBoardFile{record.name, record.identity})
                 .second) {
          return JournalOutcome::kCorrupt;
        }
        break;
      }
      case RecordKind::kBoardClosed:
        // Closed once, after it was entered.
        if (!read.board_files.contains(record.role) ||
            !read.closed_board.try_emplace(record.role, ContentDigest{record.size, record.hash}).second) {
          return JournalOutcome::kCorrupt;
        }
        break;
      case RecordKind::kExport:
        if (read.converted) return JournalOutcome::kCorrupt;
        read.converted = record.converted;
        break;
      case RecordKind::kPrevious:
        read.previous.push_back(JournalBoardFile{std::move(record.name), record.identity});
        break;
      case RecordKind::kStage:
        // Stages only go forward.
        if (record.stage < read.stage) return JournalOutcome::kCorrupt;
        read.stage = record.stage;
        break;
    }
  }
  if (!header_seen) return JournalOutcome::kTorn;  // nothing, or not even its first record whole
  // What is left in `bytes` is the tail the loop stopped at, or nothing. Of 300 bytes with a torn
  // record of 20 at the end, 280 are whole.
  read.whole_size = all - bytes.size();
  journal = std::move(read);
  return JournalOutcome::kWhole;
}

}  // namespace tolmere
