#include "board/file_naming.h"

#include <algorithm>
#include <array>

namespace tolmere {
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

std::string article_name(std::string_view stem) {
  std::string name(stem);
  name += ".cgi";
  return name;
}

std::optional<std::int32_t> make_file_stem(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                                           std::string_view date_digits, std::int32_t first_try) {
  const std::string prefix(date_prefix(date_digits));
  // The entry is made here, before any file is created, so that noting the
  // outcome afterwards allocates nothing.
  std::int32_t& lowest = naming.lowest_maybe_free.try_emplace(prefix, 0).first->second;
  const std::int32_t start = std::max({first_try, lowest, 0});
  std::string stem = prefix;
  for (std::int32_t s = start; s < kSequenceCount; ++s) {
    std::array<char, 4> digits = four_digits(s);
    stem.resize(prefix.size());
    stem.append(digits.data(), digits.size());
    ++naming.probes;
    // A failed query counts as free: the exclusive create decides.
    const EntryKind kind = files.entry_info(naming.data_dir, article_name(stem)).kind;
    if (kind == EntryKind::kNone || kind == EntryKind::kUnknown) {
      file_stem.assign(stem);
      // Every number from `lowest` up to here was found taken.
      if (start == lowest) lowest = s;
      return s;
    }
  }
  if (start == lowest) lowest = kSequenceCount;  // used up: no probe for it again
  file_stem.assign(prefix);
  return std::nullopt;
}

void note_stem_outcome(FileNaming& naming, std::string_view date_digits, std::int32_t sequence,
                       bool created) {
  if (!created) return;
  // A prefix of at most 8 bytes fits in the string itself: no allocation.
  std::int32_t& lowest = naming.lowest_maybe_free[std::string(date_prefix(date_digits))];
  lowest = std::max(lowest, sequence + 1);
}

ArticleFile create_article_file(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                                std::string_view date_digits,
                                const std::function<bool(std::string_view name)>& before_create) {
  ArticleFile result;
  std::optional<std::int32_t> sequence = make_file_stem(naming, files, file_stem, date_digits);
  if (!sequence && date_prefix(date_digits).size() == kDateLength) {
    result.outcome = ArticleFileOutcome::kDateUsedUp;
    return result;
  }
  while (sequence && file_stem.size() == kStemLength) {
    result.name = article_name(file_stem.view());
    result.path = naming.data_dir.entry(result.name);
    CreatedFile created;
    if (!before_create || before_create(result.name)) {
      created = files.create_exclusive(naming.data_dir, result.name);
    }
    if (created.outcome != CreateOutcome::kNameTaken) {
      const bool made = created.outcome == CreateOutcome::kCreated;
      note_stem_outcome(naming, date_digits, *sequence, made);
      result.outcome = made ? ArticleFileOutcome::kCreated : ArticleFileOutcome::kFailed;
      result.file = std::move(created.file);
      result.status = created.status;
      return result;
    }
    // Something took the name between the probe and the create: go on with
    // the next free number.
    sequence = make_file_stem(naming, files, file_stem, date_digits, *sequence + 1);
  }
  result.path.clear();
  result.name.clear();
  // Every number after the one taken meanwhile was taken too.
  if (!sequence && file_stem.size() == kDateLength) result.outcome = ArticleFileOutcome::kDateUsedUp;
  return result;
}

ArticleFile name_article_file(FileNaming& naming, FileSystem& files, FieldText<30>& file_stem,
                              std::string_view date_digits) {
  ArticleFile result;
  const std::optional<std::int32_t> sequence = make_file_stem(naming, files, file_stem, date_digits);
  if (!sequence) {
    if (date_prefix(date_digits).size() == kDateLength) result.outcome = ArticleFileOutcome::kDateUsedUp;
    return result;
  }
  if (file_stem.size() != kStemLength) return result;
  note_stem_outcome(naming, date_digits, *sequence, true);
  result.outcome = ArticleFileOutcome::kNamed;
  return result;
}

}  // namespace tolmere
