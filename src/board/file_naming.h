// Naming article files: the article's date as eight digits and the lowest
// four-digit sequence number whose file does not exist yet in `data`.
#ifndef TOLMERE_BOARD_FILE_NAMING_H_
#define TOLMERE_BOARD_FILE_NAMING_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_system.h"
#include "source/article_table.h"

namespace tolmere {

class JournalWriter;

// The directory of the article files, inside the board directory.
inline constexpr std::string_view kDataDirName = "data";

inline constexpr std::size_t kStemLength = 12;
inline constexpr std::int32_t kSequenceCount = 10000;

// True when `name` has the form the run gives its article files: twelve
// digits and ".cgi".
bool is_article_name(std::string_view name);

// What naming keeps from one article to the next. The run never removes a file from
// `data`, so once a number of a date is known to be taken it stays taken:
// probing for the next article of that date starts at the lowest number that
// may still be free instead of at 0, and a date whose numbers are all taken
// is known as such (kSequenceCount) and costs no probe again. So a run probes
// each name already in `data` at most once, plus about one name per article.
struct FileNaming {
  explicit FileNaming(Directory& data) : data_dir(data) {}

  Directory& data_dir;                                              // open for as long as the naming is used
  std::unordered_map<std::string, std::int32_t> lowest_maybe_free;  // by date prefix
  std::uint64_t probes = 0;                                         // names tried: queries and creates
  // Article file names that count as taken whether or not `data` holds
  // them (those a merged run keeps listed); none when null.
  const std::unordered_set<std::string>* taken = nullptr;
};

// True when an article of `date_digits` gets a name, a 12-character stem:
// its date has the eight digits of a stem's date. Others are not converted.
bool gets_a_name(std::string_view date_digits);

// The name of the article file of `stem` in `data`.
std::string article_name(std::string_view stem);

// True when article `number` of `table` is one the writer writes: present,
// with a date that gets a name (a date whose names are all taken counts:
// such an article fails the run).
bool writes_a_file(const ArticleTable& table, std::int32_t number);

// How many of the articles 1 to last_number (at most 9,999) writes_a_file.
std::int32_t articles_to_write(const ArticleTable& table);

// Sets `file_stem` to the first 8 characters of `date_digits` (all of them
// when shorter) followed by the lowest free sequence number from `first_try`
// on, as four digits. An entry of any kind in `data` takes a number. Returns
// the number chosen, or nothing when every number is taken; `file_stem` is
// then the bare prefix, and the date is remembered as used up. Creates no
// file.
std::optional<std::int32_t> make_file_stem(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                                           std::string_view date_digits, std::int32_t first_try = 0);

// Records in `naming` whether the file for `sequence` of the date in `date_digits`
// was created. Only a created file moves the date's starting point on.
void note_stem_outcome(FileNaming& naming, std::string_view date_digits, std::int32_t sequence, bool created);

enum class ArticleFileOutcome {
  kCreated,     // the file exists now, new and empty, and `file` writes it
  kUnnamed,     // no 12-character stem: no date or a short date
  kDateUsedUp,  // a full date, but every one of its numbers is taken
  kFailed,      // named, but the host refused to create the file
  kNamed,       // named, and no file created (name_article_file)
};

struct ArticleFile {
  ArticleFileOutcome outcome = ArticleFileOutcome::kUnnamed;
  std::string name;                  // for kCreated and kFailed, its name in `data`
  std::unique_ptr<OutputFile> file;  // for kCreated
  HostStatus status;                 // the host's refusal, for kFailed
};

// Names an article and creates its file: sets `file_stem` as make_file_stem
// does, but asks no question before the exclusive create, which answers it:
// a name taken (by an entry of any kind) moves on to the next number, and
// each create counts as a probe. A stem shorter than 12 characters is only
// named, as make_file_stem names it. Records the outcome with
// note_stem_outcome; a failed create leaves the number free. Once the file
// exists nothing is allocated before it is returned, so a caller that keeps
// `name` (moved, into room reserved before) never loses track of it.
// With `journal`, each name is entered in it (`creating`) right before its
// file is created; a journal that takes no more records fails the create
// (kFailed).
ArticleFile create_article_file(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                                std::string_view date_digits, JournalWriter* journal = nullptr);

// Names an article as create_article_file would, with the file taken as
// created, but creates nothing: for the articles that follow a failed one,
// whose names only count. kNamed, kUnnamed or kDateUsedUp.
ArticleFile name_article_file(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                              std::string_view date_digits);

}  // namespace tolmere

#endif  // TOLMERE_BOARD_FILE_NAMING_H_
