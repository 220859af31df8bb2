// A whole conversion of a small export into a board directory of its own:
// normalising, loading, ordering and writing, with the host's file system.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "platform/file_system.h"
#include "run/run.h"
#include "support/rooted_file_system.h"
#include "support/string_console.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    FUZZ_CHECK(end != std::string::npos);  // every line of a board file ends with LF
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Sandbox {
  Sandbox() {
    // A memory file system where there is one: the rewrite flushes to disk.
    std::error_code error;
    const fs::path memory("/dev/shm");
    const fs::path base = fs::is_directory(memory, error) ? memory : fs::temp_directory_path();
    root = base / ("tolmere-fuzz-" + std::to_string(getpid()));
    fs::remove_all(root);
    board = root / "board";
    fs::create_directories(board);
  }
  fs::path root;
  fs::path board;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox* sandbox = new Sandbox();
  for (const auto& entry : fs::directory_iterator(sandbox->board)) fs::remove_all(entry.path());
  {
    std::ofstream out(sandbox->board / "export.asc", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  tolmere::testing::StringConsole out;
  tolmere::testing::StringConsole err;
  // The table is the largest part of a run's state; a cleared one is as good
  // as new and spares mapping 9 MB afresh for every input.
  static tolmere::RunState* kept = new tolmere::RunState();
  tolmere::RunState& state = *kept;
  state.table.clear();
  tolmere::testing::RootedFileSystem files(sandbox->board);
  const std::vector<std::string> arguments = {(sandbox->board / "export.asc").string()};
  const tolmere::ExitStatus status = tolmere::run_conversion(arguments, state, files, out, err);
  FUZZ_CHECK(err.bytes().empty());
  if (status == tolmere::ExitStatus::kNotConverted) {
    // Refused before anything was touched: an input with no last-number line.
    FUZZ_CHECK(read_all(sandbox->board / "export.asc") ==
               std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(!fs::exists(sandbox->board / "index.cgi") && !fs::exists(sandbox->board / "count.cgi"));
    return 0;
  }
  FUZZ_CHECK(status == tolmere::ExitStatus::kSucceeded);

  // Nothing outside the board directory, and nothing in it but the board,
  // the run's lock file and its hidden directory (the undo record).
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(sandbox->root))
    names.insert(entry.path().filename().string());
  FUZZ_CHECK(names == std::set<std::string>{"board"});
  names.clear();
  for (const auto& entry : fs::directory_iterator(sandbox->board))
    names.insert(entry.path().filename().string());
  names.erase(".tolmere.lock");
  names.erase(".tolmere");
  FUZZ_CHECK((names == std::set<std::string>{"count.cgi", "data", "export.asc", "index.cgi"}));

  const std::vector<std::string> index = lines_of(read_all(sandbox->board / "index.cgi"));
  const std::vector<std::string> count = lines_of(read_all(sandbox->board / "count.cgi"));
  FUZZ_CHECK(index.size() == count.size());
  FUZZ_CHECK(!index.empty() && index[0] == "<!--EOF-->" && count[0] == "<!--EOF-->");

  std::set<std::string> listed;
  for (std::size_t i = 1; i < index.size(); ++i) {
    FUZZ_CHECK(index[i].size() == 13 && index[i].back() == '|' && all_digits(index[i].substr(0, 12)));
    FUZZ_CHECK(listed.insert(index[i].substr(0, 12) + ".cgi").second);
    std::string_view number = count[i];
    if (!number.empty() && number[0] == '-') number.remove_prefix(1);
    FUZZ_CHECK(all_digits(number));
  }
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(sandbox->board / "data")) {
    const std::string name = entry.path().filename().string();
    written.insert(name);
    const std::string article = read_all(entry.path());
    FUZZ_CHECK(std::count(article.begin(), article.end(), '|') == 14);
    FUZZ_CHECK(std::count(article.begin(), article.end(), '\n') == 1 && article.back() == '\n');
    FUZZ_CHECK(article.compare(0, 14, "|" + name.substr(0, 12) + "|") == 0);
  }
  FUZZ_CHECK(written == listed);

  // Every number from 1 to last_number (at most 9,999) is either written or
  // reported as deleted.
  const std::int32_t last = std::clamp(state.table.last_number, 0, tolmere::kHighestArticle);
  const std::string deleted_line = tolmere::console_text(tolmere::Text::kDeleted, out.encoding(), "#");
  const std::string marker = deleted_line.substr(0, deleted_line.find('#'));
  std::size_t deleted = 0;
  for (std::size_t at = out.bytes().find(marker); at != std::string::npos;
       at = out.bytes().find(marker, at + 1)) {
    ++deleted;
  }
  FUZZ_CHECK(deleted + listed.size() == static_cast<std::size_t>(last));
  return 0;
}
