// The console's side of the run's report: every event the writer, the
// recovery and the undo report becomes its line on the console.
#ifndef TOLMERE_RUN_CONSOLE_REPORT_H_
#define TOLMERE_RUN_CONSOLE_REPORT_H_

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "board/run_report.h"
#include "run/console.h"

namespace tolmere {

// Says each event on `out` as it comes, the progress of the writer as the
// status line. `board` is the board directory the lines of the whole board
// name (a changed board, the undo's question). A real undo in a window of
// the run's own asks before its first change (confirmed); a `dry_run` goes
// ahead without asking.
class ConsoleReport final : public RunReport {
 public:
  ConsoleReport(Console& out, std::filesystem::path board, bool dry_run)
      : out_(out), board_(std::move(board)), dry_run_(dry_run) {}

  void file_failed(FileFailure failure, const std::filesystem::path& path, const HostStatus& reason) override;
  void file_kept(const std::filesystem::path& path) override;
  void article_deleted(std::int32_t number) override;
  void date_used_up(std::int32_t number, std::string_view date) override;
  void numbers_above_limit(std::int32_t last_number) override;
  void board_changed() override;
  void articles_visited(std::int32_t done, std::int32_t total) override;
  void resuming() override;
  void changed(const std::filesystem::path& path) override;
  void missing(const std::filesystem::path& path) override;
  bool go_ahead(std::int32_t article_files) override;

 private:
  Console& out_;
  std::filesystem::path board_;
  bool dry_run_;
};

}  // namespace tolmere

#endif  // TOLMERE_RUN_CONSOLE_REPORT_H_
