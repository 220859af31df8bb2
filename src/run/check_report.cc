#include "run/check_report.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "board/file_naming.h"
#include "board/kept_lines.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

// "12, 40, 77".
std::string number_list(std::span<const std::int32_t> numbers) {
  std::string list;
  for (std::int32_t number : numbers) {
    if (!list.empty()) list += ", ";
    list += TextArg(number).bytes();
  }
  return list;
}

// The numbers of a sample, and ", ..." when there are more than those shown.
std::string first_numbers(const NumberSample& sample) {
  std::string list = number_list(sample.first);
  if (static_cast<std::size_t>(sample.count) > sample.first.size()) list += ", ...";
  return list;
}

void say_sample(Console& out, Text text, const NumberSample& sample) {
  out.say(text, {sample.count, first_numbers(sample)});
}

// A name an article file of the board has: twelve digits and ".cgi".
bool is_article_file_name(std::string_view name) {
  // The length is tested first, so that the range of digits below cannot run past the end of a
  // short name.
  if (name.size() != kStemLength + 4 || !name.ends_with(".cgi")) return false;
  return std::all_of(name.begin(), name.begin() + kStemLength, [](char c) { return c >= '0' && c <= '9'; });
}

void report_summary(Console& out, const BoardSummary& summary) {
  out.say(Text::kCheckWritten, {summary.written, summary.threads, summary.replies});
  out.say(Text::kCheckOrphans, {summary.orphan_replies});
  out.say(Text::kCheckNotConverted,
          {summary.not_converted(), summary.absent, summary.undated_count(), summary.above_limit});
  // Each of them, so that the user can find them in the export.
  if (!summary.undated.empty())
    out.say(Text::kCheckUndated, {summary.undated_count(), number_list(summary.undated)});
  bool any_cut = false;
  for (std::size_t field = 0; field < kCutFieldCount; ++field) {
    const NumberSample& cut = summary.cut[field];
    if (cut.count == 0) continue;
    any_cut = true;
    out.say(Text::kCheckFieldCut, {kCutFieldKeys[field], cut.count, first_numbers(cut)});
  }
  if (!any_cut) out.say(Text::kCheckNoFieldCut);
  if (summary.irregular_dates.count > 0) say_sample(out, Text::kCheckIrregularDates, summary.irregular_dates);
}

void report_lines(Console& out, const LoadStats& stats) {
  // The order of the rows is the order of the printed lines.
  const std::pair<Text, const NumberSample*> kinds[] = {
      {Text::kCheckUnknownKey, &stats.unknown_key},   {Text::kCheckOtherConf, &stats.other_conf},
      {Text::kCheckNoNumber, &stats.no_number},       {Text::kCheckOutOfRange, &stats.out_of_range},
      {Text::kCheckArticleZero, &stats.article_zero}, {Text::kCheckAboveLast, &stats.above_last},
  };
  bool any = false;
  for (const auto& [text, sample] : kinds) {
    if (sample->count == 0) continue;
    any = true;
    say_sample(out, text, *sample);
  }
  if (!any) out.say(Text::kCheckNoLineIgnored);
}

// Article files already in `data`: regular files named like one.
std::int32_t article_files_in(FileSystem& files, Directory& data, const std::vector<std::string>& names) {
  std::int32_t articles = 0;
  for (const std::string& name : names) {
    // The name is tested first, so the file system is asked only about names that match.
    if (is_article_file_name(name) && files.entry_info(data, name).kind == EntryKind::kRegular) ++articles;
  }
  return articles;
}

// The lines of the board directory: as a real run would change it, or as
// found, for a run that would not convert.
struct DirectoryTexts {
  Text index_listed;
  Text no_index;
  Text data_files;
  Text no_data;
};
constexpr DirectoryTexts kWouldChange{Text::kCheckIndexListed, Text::kCheckNoIndex, Text::kCheckDataFiles,
                                      Text::kCheckNoData};
constexpr DirectoryTexts kFound{Text::kCheckIndexFound, Text::kCheckNoIndexFound, Text::kCheckDataFilesFound,
                                Text::kCheckNoDataFound};

// What index.cgi holds now and the article files that stay in `data`. An
// entry that is neither absent nor what it should be has refused the run
// already, and gets no line here.
void report_board_directory(Console& out, CheckViews views, Directory& board, Directory* data,
                            const DirectoryTexts& texts, const CheckFindings& findings) {
  FileSystem& files = views.now;
  const EntryKind index_kind = files.entry_info(board, kIndexName).kind;
  if (index_kind == EntryKind::kNone) {
    out.say(texts.no_index);
  } else if (index_kind == EntryKind::kRegular) {
    if (const std::optional<std::string> index = read_whole_file(files, board, kIndexName)) {
      const std::int32_t listed = listed_articles(*index);
      // What becomes of the articles it lists: dropped from the new index, or kept.
      if (&texts == &kWouldChange && findings.kept > 0) {
        out.say(Text::kCheckIndexMerged, {listed, findings.kept});
      } else if (&texts == &kWouldChange && findings.unlisted > 0) {
        out.say(Text::kCheckIndexUnlisted, {listed, findings.unlisted});
      } else {
        out.say(texts.index_listed, {listed});
      }
    }
  }
  if (data == nullptr) {
    if (files.entry_info(board, kDataDirName).kind == EntryKind::kNone) out.say(texts.no_data);
  } else if (const HostResult<std::vector<std::string>> names = views.staying.list_directory(*data)) {
    out.say(texts.data_files, {article_files_in(files, *data, *names)});
  }
}

}  // namespace

void print_check_report(Console& out, CheckViews views, Directory& board, Directory* data,
                        const CheckFindings& findings) {
  const std::string board_text = path_bytes(board.path());
  const bool goes_ahead = findings.status == ExitStatus::kSucceeded && findings.summary;
  out.say(goes_ahead ? Text::kCheckHeader : Text::kCheckFoundHeader, board_text);
  if (findings.summary) report_summary(out, *findings.summary);
  if (findings.stats) report_lines(out, *findings.stats);
  report_board_directory(out, views, board, data, goes_ahead ? kWouldChange : kFound, findings);
  if (goes_ahead) {
    const BoardSummary& summary = *findings.summary;
    out.say(Text::kCheckGoAhead,
            {summary.written, summary.not_converted(), summary.undated_count(), board_text});
  } else {
    out.say(Text::kCheckRefused, {shell_number(findings.status), board_text});
  }
}

}  // namespace tolmere
