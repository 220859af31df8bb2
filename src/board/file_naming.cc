#include "board/file_naming.h"

#include <algorithm>
#include <array>

#include "board/journal_writer.h"

namespace tolmere {

bool is_article_name(std::string_view name) {
  if (name.size() != kStemLength + 4 || !name.ends_with(".cgi")) return false;
  for (std::size_t i = 0; i < kStemLength; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

namespace {

// A stem is the date's first eight digits and four of the sequence number.
constexpr std::size_t kDateLength = kStemLength - 4;

std::string_view date_prefix(std::string_view date_digits) { return date_digits.substr(0, kDateLength); }

std::array<char, 4> four_digits(std::int32_t sequence) {
  std::array<char, 4> digits{};
  for (int i = 3; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + sequence % 10);
    sequence /= 10;
  }
  return digits;
}

}  // namespace

bool gets_a_name(std::string_view date_digits) { return date_prefix(date_digits).size() == kDateLength; }

std::string article_name(std::string_view stem) {
  std::string name(stem);
  name += ".cgi";
  return name;
}

namespace {

// What trying one name of a date found.
enum class Try {
  kTaken,  // an entry of that name exists: go on with the next number
  kDone,   // the name was free (and, for a create, the create was made, or failed otherwise)
};

// Tries the names of the date of `date_digits` from the lowest number that
// may still be free (and from `first_try`) on, until `try_name` takes one.
// Sets `file_stem` to the stem of that number and returns it, or to the bare
// prefix, remembering the date as used up, when every number was taken. The
// date's entry is made before any name is tried, so that noting the outcome
// afterwards allocates nothing.
template <typename TryName>
std::optional<std::int32_t> search_stem(FileNaming& naming, FieldText<30>& file_stem,
                                        std::string_view date_digits, std::int32_t first_try,
                                        TryName&& try_name) {
  const std::string prefix(date_prefix(date_digits));
  std::int32_t& lowest = naming.lowest_maybe_free.try_emplace(prefix, 0).first->second;
  const std::int32_t start = std::max({first_try, lowest, 0});
  std::string name = prefix;
  for (std::int32_t s = start; s < kSequenceCount; ++s) {
    const std::array<char, 4> digits = four_digits(s);
    name.resize(prefix.size());
    name.append(digits.data(), digits.size());
    file_stem.assign(name);
    name += ".cgi";
    if (naming.taken && naming.taken->contains(name)) continue;
    ++naming.probes;
    if (try_name(name) == Try::kDone) {
      // Every number from `lowest` up to here was found taken.
      if (start == lowest) lowest = s;
      return s;
    }
  }
  if (start == lowest) lowest = kSequenceCount;  // used up: no name of it is tried again
  file_stem.assign(prefix);
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> make_file_stem(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                                           std::string_view date_digits, std::int32_t first_try) {
  return search_stem(naming, file_stem, date_digits, first_try, [&](const std::string& name) {
    // A failed query counts as free: the exclusive create decides.
    const EntryKind kind = files.entry_info(naming.data_dir, name).kind;
    return kind == EntryKind::kNone || kind == EntryKind::kUnknown ? Try::kDone : Try::kTaken;
  });
}

void note_stem_outcome(FileNaming& naming, std::string_view date_digits, std::int32_t sequence,
                       bool created) {
  if (!created) return;
  // A prefix of at most 8 bytes fits in the string itself: no allocation.
  std::int32_t& lowest = naming.lowest_maybe_free[std::string(date_prefix(date_digits))];
  lowest = std::max(lowest, sequence + 1);
}

bool writes_a_file(const ArticleTable& table, std::int32_t number) {
  const ArticleRecord& record = table.record(number);
  return record.number == number && gets_a_name(record.date_digits.view());
}

std::int32_t articles_to_write(const ArticleTable& table) {
  std::int32_t articles = 0;
  const std::int32_t last = std::min(table.last_number, kHighestArticle);
  for (std::int32_t number = 1; number <= last; ++number) {
    if (writes_a_file(table, number)) ++articles;
  }
  return articles;
}

ArticleFile create_article_file(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                                std::string_view date_digits, JournalWriter* journal) {
  ArticleFile result;
  if (!gets_a_name(date_digits)) {
    // No file is made for a short stem; it is only named.
    make_file_stem(naming, files, file_stem, date_digits);
    return result;
  }
  // The exclusive create answers whether a name is taken: no look before it.
  CreatedFile created;
  const std::optional<std::int32_t> sequence =
      search_stem(naming, file_stem, date_digits, 0, [&](const std::string& name) {
        // Made before the file, so that nothing is allocated once it exists.
        result.name = name;
        // Entered before the create; a name not entered is not created.
        if (journal != nullptr && !journal->enter_creating(name)) {
          created = CreatedFile();
          return Try::kDone;
        }
        created = files.create_exclusive(naming.data_dir, name);
        return created.outcome == CreateOutcome::kNameTaken ? Try::kTaken : Try::kDone;
      });
  if (!sequence) {
    result.name.clear();
    result.outcome = ArticleFileOutcome::kDateUsedUp;
    return result;
  }
  const bool made = created.outcome == CreateOutcome::kCreated;
  note_stem_outcome(naming, date_digits, *sequence, made);
  result.outcome = made ? ArticleFileOutcome::kCreated : ArticleFileOutcome::kFailed;
  result.file = std::move(created.file);
  result.status = created.status;
  return result;
}

ArticleFile name_article_file(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                              std::string_view date_digits) {
  ArticleFile result;
  const std::optional<std::int32_t> sequence = make_file_stem(naming, files, file_stem, date_digits);
  if (!sequence) {
    if (gets_a_name(date_digits)) result.outcome = ArticleFileOutcome::kDateUsedUp;
    return result;
  }
  if (file_stem.size() != kStemLength) return result;
  note_stem_outcome(naming, date_digits, *sequence, true);
  result.outcome = ArticleFileOutcome::kNamed;
  return result;
}

}  // namespace tolmere
