// How much room a run takes on the file system that holds `data`, asked
// before anything is written, so that a disk that cannot hold the new board
// and the run's own files refuses the run instead of failing it part-way.
#ifndef TOLMERE_BOARD_BOARD_ROOM_H_
#define TOLMERE_BOARD_BOARD_ROOM_H_

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

enum class RoomVerdict {
  kEnough,         // as far as the host's figures tell
  kTooLittleRoom,  // fewer free bytes than the run takes at least
  kTooFewFiles,    // fewer new files left than the run makes
};

struct RoomCheck {
  RoomVerdict verdict = RoomVerdict::kEnough;
  std::uint64_t needed = 0;  // bytes or files, by the verdict
  std::uint64_t left = 0;
};

// What the run makes beside the board's own files, as the preflight finds
// it. The paths are those the run's journal names its temporary files by.
struct RunFiles {
  std::filesystem::path board;       // the board directory
  std::filesystem::path export_dir;  // the export's directory
  std::uint64_t export_device = 0;
  // The export is on the file system that holds `data`: its rewrite of
  // `rewrite_size` bytes stands beside it until it replaces it, and then
  // frees its `export_size` bytes when it was the file's one name.
  bool export_here = false;
  std::uint64_t export_size = 0;
  std::uint64_t rewrite_size = 0;
  bool export_freed = false;
  // The old index.cgi and count.cgi, kept in `.tolmere` by a second name,
  // or copied where the file system keeps no hard links.
  std::optional<std::uint64_t> old_index_size;
  std::optional<std::uint64_t> old_count_size;
  bool makes_data = false;    // there is no `data` yet
  bool makes_hidden = false;  // nor `.tolmere`
  std::uint64_t taken_names = 0;  // entries in `data`, each a name a create may meet once
  // A merged run: the bytes of the kept lines the new index.cgi and count.cgi begin with.
  std::uint64_t kept_index_size = 0;
  std::uint64_t kept_count_size = 0;
};

// The least the run over the board of `table` takes at its fullest moment:
// every article file that gets a name (a present article of a full date, 1
// to 9,999), the new index.cgi and count.cgi, the journal (which becomes the
// undo record) beside the previous undo record, the kept copies, `data`'s growth and the
// directories made, each file rounded up to the block size; or, when it is
// more, the export's rewrite beside the export, with `data`, `.tolmere` and
// the journal's first records. The file sizes are those the writers write
// (board_files.h, run_journal.h), with the file system's
// largest file number where a record holds one. And as many new files as
// that moment holds.
RoomCheck check_room(const ArticleTable& table, const RunFiles& run, const FreeRoom& room);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_BOARD_ROOM_H_
