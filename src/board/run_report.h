// The one report of the steps that change a board: the writer, the recovery
// of a run that did not finish and the undo tell their caller through it
// what they find, at the moment they find it.
#ifndef TOLMERE_BOARD_RUN_REPORT_H_
#define TOLMERE_BOARD_RUN_REPORT_H_

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/file_system.h"

namespace tolmere {

// What went wrong with one file.
enum class FileFailure {
  kNotCreated,   // an article file or the new index.cgi or count.cgi could not be created
  kNotWritten,   // could not be written, flushed or closed
  kNotReplaced,  // the new index.cgi or count.cgi could not be renamed over the old one
  kNotRemoved,   // an article file of this run could not be removed again
  kNotSynced,    // the files in a board directory could not be flushed to the disk
};

// Every event has a default that says nothing (go_ahead: go ahead), so that
// a caller overrides only what it has something to say about, and RunReport
// itself is the report of a caller that wants only the outcome.
class RunReport {
 public:
  virtual ~RunReport() = default;

  // Of a file, from each of the three.
  // A file that failed; `path` names the board file, article file or
  // directory concerned, `reason` is the host's refusal.
  virtual void file_failed(FileFailure failure, const std::filesystem::path& path, const HostStatus& reason) {
    (void)failure;
    (void)path;
    (void)reason;
  }
  // A file a record names whose place another file has taken (or one that
  // changed since), found when it was to be removed or renamed: kept.
  virtual void file_kept(const std::filesystem::path& path) { (void)path; }

  // From the writer.
  // An article with no convertible stem (no date, a short date, or every
  // number of its date taken): nothing of it is written.
  virtual void article_deleted(std::int32_t number) { (void)number; }
  // An article whose date (its eight digits, `date`) has no free name left
  // in `data`: the run fails as a whole, and nothing of the board changes.
  virtual void date_used_up(std::int32_t number, std::string_view date) {
    (void)number;
    (void)date;
  }
  // Once, before the first article, when last_number is above 9,999.
  virtual void numbers_above_limit(std::int32_t last_number) { (void)last_number; }
  // A merged run's index.cgi or count.cgi no longer holds the bytes the
  // run read: the run fails as a whole, and nothing of the board changes.
  virtual void board_changed() {}
  // After each article of the display order, written or not: `done` of the
  // `total` articles to write (articles_to_write) have been visited. For a
  // display of progress.
  virtual void articles_visited(std::int32_t done, std::int32_t total) {
    (void)done;
    (void)total;
  }

  // From the undo.
  // Once, first, when an undo that did not finish is taken up again.
  virtual void resuming() {}
  // A file the undo needs as the run left it holds other bytes now, or is
  // another file: index.cgi or count.cgi after new posts, an article file
  // edited, a kept old file replaced.
  virtual void changed(const std::filesystem::path& path) { (void)path; }
  // Such a file is gone.
  virtual void missing(const std::filesystem::path& path) { (void)path; }
  // Once everything has been looked at, right before the first change: true
  // to go ahead and remove the run's `article_files` with the rest.
  virtual bool go_ahead(std::int32_t article_files) {
    (void)article_files;
    return true;
  }
};

}  // namespace tolmere

#endif  // TOLMERE_BOARD_RUN_REPORT_H_
