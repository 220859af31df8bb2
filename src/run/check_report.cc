#include "run/check_report.h"

#include <algorithm>
#include <string>

#include "board/file_naming.h"
#include "platform/whole_file.h"

namespace tolmere {
namespace {

// "12, 40, 77" and " ..." when there are more than those shown.
std::string first_numbers(const NumberSample& sample) {
  std::string list;
  for (std::int32_t number : sample.first) {
    if (!list.empty()) list += ", ";
    list += TextArg(number).bytes();
  }
  if (static_cast<std::size_t>(sample.count) > sample.first.size()) list += ", ...";
  return list;
}

void say_sample(Console& out, Text text, const NumberSample& sample) {
  out.say(text, {sample.count, first_numbers(sample)});
}

// The article lines of an index file: every line after the marker.
std::int32_t index_lines(std::string_view index) {
  if (index.starts_with(kMarkerLine)) index.remove_prefix(kMarkerLine.size());
  const auto lines = std::count(index.begin(), index.end(), '\n');
  const bool unended = !index.empty() && !index.ends_with('\n');
  return static_cast<std::int32_t>(lines + (unended ? 1 : 0));
}

// A name an article file of the board has: twelve digits and ".cgi".
bool is_article_file_name(std::string_view name) {
  if (name.size() != kStemLength + 4 || !name.ends_with(".cgi")) return false;
  return std::all_of(name.begin(), name.begin() + kStemLength, [](char c) { return c >= '0' && c <= '9'; });
}

void report_summary(Console& out, const BoardSummary& summary) {
  out.say(Text::kCheckWritten, {summary.written, summary.threads, summary.replies});
  out.say(Text::kCheckOrphans, {summary.orphan_replies});
  out.say(Text::kCheckNotConverted,
          {summary.not_converted(), summary.absent, summary.undated, summary.above_limit});
  bool any_cut = false;
  for (std::size_t field = 0; field < kCutFieldCount; ++field) {
    const NumberSample& cut = summary.cut[field];
    if (cut.count == 0) continue;
    any_cut = true;
    out.say(Text::kCheckFieldCut, {kCutFieldKeys[field], cut.count, first_numbers(cut)});
  }
  if (!any_cut) out.say(Text::kCheckNoFieldCut);
}

void report_lines(Console& out, const LoadStats& stats) {
  const std::pair<Text, const NumberSample*> kinds[] = {
      {Text::kCheckUnknownKey, &stats.unknown_key},
      {Text::kCheckOtherConf, &stats.other_conf},
      {Text::kCheckNoNumber, &stats.no_number},
      {Text::kCheckOutOfRange, &stats.out_of_range},
  };
  bool any = false;
  for (const auto& [text, sample] : kinds) {
    if (sample->count == 0) continue;
    any = true;
    say_sample(out, text, *sample);
  }
  if (!any) out.say(Text::kCheckNoLineIgnored);
  if (stats.begins_with_bom) out.say(Text::kCheckBom);
  if (stats.reads_as_utf8) out.say(Text::kCheckUtf8);
}

void report_board_directory(Console& out, FileSystem& files, Directory& board, Directory* data) {
  const std::optional<std::string> index = read_whole_file(files, board, kIndexName);
  if (index) {
    out.say(Text::kCheckIndexListed, {index_lines(*index)});
  } else {
    out.say(Text::kCheckNoIndex);
  }
  std::int32_t articles = 0;
  HostResult<std::vector<std::string>> names =
      data != nullptr ? files.list_directory(*data) : HostResult<std::vector<std::string>>(HostStatus());
  if (names) {
    articles = static_cast<std::int32_t>(std::count_if(names->begin(), names->end(), is_article_file_name));
  }
  out.say(Text::kCheckDataFiles, {articles});
}

}  // namespace

void print_check_report(Console& out, FileSystem& files, Directory& board, Directory* data,
                        const CheckFindings& findings) {
  out.say(Text::kCheckHeader);
  if (findings.summary) report_summary(out, *findings.summary);
  if (findings.stats) report_lines(out, *findings.stats);
  report_board_directory(out, files, board, data);
  if (findings.status == ExitStatus::kConverted) {
    out.say(Text::kCheckGoAhead);
  } else {
    out.say(Text::kCheckRefused, {static_cast<std::int32_t>(findings.status)});
  }
}

}  // namespace tolmere
