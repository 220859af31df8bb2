/*
 * Gives the map from article number to file stem from two sources: completed_run_map takes it from
 * the undo record on the disk, written_map from the table in memory once the writing pass has set
 * the stems. Both give the numbers ascending.
 */
#include "board/run_map.h"

#include <algorithm>

#include "board/file_naming.h"
#include "board/undo_record.h"

namespace tolmere {

RunMap completed_run_map(FileSystem& files, Directory& board) {
  RunMap map;
  const FoundUndoRecord found = read_undo_record(files, board);
  switch (found.outcome) {
    case UndoRecordOutcome::kNone:
      return map;
    case UndoRecordOutcome::kUnreadable:
      map.outcome = RunMapOutcome::kUnreadable;
      return map;
    case UndoRecordOutcome::kRead:
      break;
  }
  // An unfinished undo may have removed some article files already, so no articles are given.
  if (found.record.stage == UndoStage::kUndoing) {
    map.outcome = RunMapOutcome::kUndoUnfinished;
    return map;
  }
  map.outcome = RunMapOutcome::kMap;
  map.articles = converted_articles(found.record);
  return map;
}

std::vector<ConvertedArticle> written_map(const ArticleTable& table) {
  std::vector<ConvertedArticle> map;
  // The cap holds even when the table reaches further; a last_number of 0 gives an empty map.
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t number = 1; number <= last; ++number) {
    const ArticleRecord& record = table.record(number);
    if (writes_a_file(table, number) && record.file_stem.size() == kStemLength) {
      map.push_back(ConvertedArticle{number, std::string(record.file_stem.view())});
    }
  }
  return map;
}

}  // namespace tolmere
