// The map of the last completed run in a board: which article number became
// which file stem, for redirecting links to the old board. The one place
// that knows where a completed run's numbers are recorded.
#ifndef TOLMERE_BOARD_RUN_MAP_H_
#define TOLMERE_BOARD_RUN_MAP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "board/undo_record.h"
#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

enum class RunMapOutcome {
  kMap,             // `articles` holds the last completed run's articles, numbers ascending
  kNothing,         // no completed run to map: none yet, or the last one was undone
  kUnreadable,      // the record of the last run cannot be read whole
  kUndoUnfinished,  // an undo of the last run began and did not finish
};

struct RunMap {
  RunMapOutcome outcome = RunMapOutcome::kNothing;
  std::vector<ConvertedArticle> articles;
};

// The map of the last completed run in the board directory `board`, as its
// record tells it (records of the run's own only: see own_records.h). Reads
// only.
RunMap completed_run_map(FileSystem& files, Directory& board);

// The map of the articles the writing pass gave `table` a file (each
// article's file_stem as the pass set it), numbers ascending: the map the
// run's record will hold once it completes.
std::vector<ConvertedArticle> written_map(const ArticleTable& table);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RUN_MAP_H_
