/*
 * Sets up, lists and compares real files, and runs the built converter as a process of its own.
 * The tree helpers all start from the entry texts of tree_of and filter or rewrite them, so a
 * change to that form must be carried through to them. Runs pass through run_with_output, which
 * captures output in temporary files and reads them once the process has ended.
 */
#include "support/test_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "board/kept_file.h"
#include "support/host_process.h"

namespace tolmere::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // The counter keeps names apart within this process, the process id between processes running
  // together, and the random part from directories left by earlier ones.
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  for (;;) {
    fs::path candidate =
        fs::temp_directory_path() / ("tolmere-test-" + std::to_string(current_process_id()) + "-" +
                                     std::to_string(counter++) + "-" + std::to_string(seed() % 100000));
    std::error_code error;
    // create_directory returns false when the directory is already there, so an existing one is
    // not taken over and another name is tried.
    if (fs::create_directory(candidate, error)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The permissions are added before the iterator moves on into the directory, which it could
    // not list otherwise. Links are passed over because fs::permissions follows them and would
    // change the target.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  // The walk visits only what lies below path_, so the top directory needs its own call.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Binary mode keeps Windows from turning each LF into CR LF.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file sets the stream's fail bit here, but str() still gives an empty string, so it
  // stays distinct from a file that could not be opened.
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    // Links come first, since is_regular_file follows a link and would list it with its target's
    // bytes.
    if (entry.is_symlink()) {
      entries.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      entries.push_back(name + ": " + read_file(entry.path()).value_or("<unreadable>"));
    } else {
      entries.push_back(name + "/");
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<std::string> board_tree_of(const fs::path& dir) { return board_tree_from(tree_of(dir)); }

std::vector<std::string> board_tree_from(std::vector<std::string> tree) {
  std::vector<std::string> entries;
  for (std::string& entry : tree) {
    // The character after .tolmere matters: a directory's entries and a link are left out, but a
    // name such as .tolmere-old stays. The order is kept, so a sorted tree stays sorted.
    const bool own = entry.starts_with(".tolmere.lock") || entry.starts_with(".tolmere/") ||
                     entry.starts_with(".tolmere ->");
    if (!own) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> settled_tree_of(const fs::path& dir) {
  std::vector<std::string> entries;
  for (std::string& entry : tree_of(dir)) {
    const std::string hidden = ".tolmere/";
    const std::size_t colon = entry.find(':');
    // The directory's own entry has no colon; its base comes out empty and it passes through
    // unchanged.
    const std::string base = entry.starts_with(hidden) ? entry.substr(hidden.size(), colon - hidden.size()) : "";
    if (is_kept_name(base, "index.cgi") || is_kept_name(base, "count.cgi")) {
      // The run tag is the name's last 16 characters: a 26-character name beginning "index.cgi."
      // keeps its first 10 and then gets <run>.
      entry = hidden + base.substr(0, base.size() - 16) + "<run>" + entry.substr(colon);
    } else if (entry.starts_with(hidden + "undo:")) {
      entry = hidden + "undo: <record>";
    }
    entries.push_back(std::move(entry));
  }
  // Rewritten names may sort differently from the originals.
  std::sort(entries.begin(), entries.end());
  return entries;
}

BoardAndExport board_and_export(const fs::path& dir, std::string_view export_name) {
  BoardAndExport tree;
  tree.board = board_tree_of(dir);
  const std::string name(export_name);
  std::erase_if(tree.board, [&name](const std::string& entry) {
    // The name must be followed by a colon or nothing, so export.asc.bak stays when export.asc is
    // taken out.
    return entry.starts_with(name) && (entry.size() == name.size() || entry[name.size()] == ':');
  });
  tree.exported = read_file(dir / export_name).value_or("<missing>");
  return tree;
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp_and_remove(const fs::path& path) {
  std::string bytes = read_file(path).value_or("");
  std::error_code error;
  fs::remove(path, error);
  return bytes;
}

namespace {

// Runs the binary with standard output captured, or sent to `redirect`.
BinaryRun run_with_output(const fs::path& work_dir, const std::vector<std::string>& arguments,
                          const std::optional<Output>& redirect) {
  // Gives each run its own pair of capture files, even when several threads start runs at once.
  static std::atomic<unsigned> counter{0};
  const std::string tag = std::to_string(current_process_id()) + "-" + std::to_string(counter++);
  const fs::path out_file = fs::temp_directory_path() / ("tolmere-out-" + tag);
  const fs::path err_file = fs::temp_directory_path() / ("tolmere-err-" + tag);

  BinaryRun run;
  run.status = start_and_wait(work_dir, arguments, redirect.value_or(Output{out_file}), err_file);
  // Redirected output is not read back: `out` stays empty and the file is left to the caller.
  // Standard error is captured either way.
  run.out = redirect ? std::string() : slurp_and_remove(out_file);
  run.err = slurp_and_remove(err_file);
  return run;
}

}  // namespace

BinaryRun run_binary(const fs::path& work_dir, const std::vector<std::string>& arguments,
                     const std::optional<fs::path>& out_path) {
  if (!out_path) return run_with_output(work_dir, arguments, std::nullopt);
  return run_with_output(work_dir, arguments, Output{*out_path});
}

BinaryRun run_binary_with_failing_stdout(const fs::path& work_dir,
                                         const std::vector<std::string>& arguments) {
  if (const std::optional<fs::path> device = full_device()) return run_binary(work_dir, arguments, *device);
  // Lives until the run has been waited for, so the directory is removed only afterwards.
  TempDir holder;
  return run_with_output(work_dir, arguments, Output{holder / "stdout", false});
}

fs::path examples_dir() { return fs::path(TOLMERE_EXAMPLES); }

}  // namespace tolmere::testing
