// The runs that print a map (--map, --check --map, --check --merge --map):
// standard output holds the map lines alone, every other line goes to
// standard error.
#ifndef TOLMERE_RUN_MAP_OUTPUT_H_
#define TOLMERE_RUN_MAP_OUTPUT_H_

#include <span>

#include "board/run_map.h"
#include "platform/file_system.h"
#include "run/console.h"
#include "run/exit_status.h"

namespace tolmere {

// A console that hands each line said on to `target` (standard error),
// leaving out those that tell an ordinary run's course: the banner, the
// loader's summary and the deleted-article lines. What stays are the
// refusals and failures, and what a dry run would recover first.
class MapRunConsole final : public Console {
 public:
  explicit MapRunConsole(Console& target) : Console(target.encoding()), target_(target) {}

 protected:
  bool write_text(Text text, std::initializer_list<TextArg> arguments) override;
  bool emit(std::string_view bytes) override;

 private:
  Console& target_;
};

// Says `articles` on `out`, one map line each ("<number> <stem>"), in their order.
void say_map(Console& out, std::span<const ConvertedArticle> articles);

// tolmere --map: the map of the last completed run in `board` on `out`,
// after the checks a run makes first (the lock, probed, the hidden
// directory, a journal a run that did not finish left); a refusal is said
// on `err`. Changes nothing: `files` is a dry run's.
ExitStatus run_map_lookup(FileSystem& files, Directory& board, Console& out, Console& err);

}  // namespace tolmere

#endif  // TOLMERE_RUN_MAP_OUTPUT_H_
