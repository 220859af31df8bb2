// Helpers for tests that touch real files or run the built binary.
#ifndef TOLMERE_TESTS_SUPPORT_TEST_FILES_H_
#define TOLMERE_TESTS_SUPPORT_TEST_FILES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tolmere::testing {

// A fresh empty directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` as they are.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The bytes of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The names of the entries in `dir`, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// The host file system, but with a working directory of the test's choosing.
class RootedFileSystem : public FileSystem {
 public:
  explicit RootedFileSystem(std::optional<std::filesystem::path> work_dir,
                            FileSystem& host = host_file_system())
      : work_dir_(std::move(work_dir)), host_(host) {}

  std::unique_ptr<InputFile> open_read(const std::filesystem::path& p) override { return host_.open_read(p); }
  std::unique_ptr<OutputFile> create_or_truncate(const std::filesystem::path& p) override {
    return host_.create_or_truncate(p);
  }
  CreatedFile create_exclusive(const std::filesystem::path& p) override { return host_.create_exclusive(p); }
  bool can_open_for_writing(const std::filesystem::path& p) override { return host_.can_open_for_writing(p); }
  bool copy_attributes(const std::filesystem::path& like, const std::filesystem::path& p) override {
    return host_.copy_attributes(like, p);
  }
  bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return host_.rename_over(from, to);
  }
  bool sync_directory(const std::filesystem::path& d) override { return host_.sync_directory(d); }
  bool remove(const std::filesystem::path& p) override { return host_.remove(p); }
  bool entry_exists(const std::filesystem::path& p) override { return host_.entry_exists(p); }
  void create_directory(const std::filesystem::path& p) override { host_.create_directory(p); }
  std::optional<std::filesystem::path> current_directory() override { return work_dir_; }
  std::optional<std::filesystem::path> resolve_links(const std::filesystem::path& p) override {
    return host_.resolve_links(p);
  }

 private:
  std::optional<std::filesystem::path> work_dir_;
  FileSystem& host_;
};

// What a run of the built binary left behind.
struct BinaryRun {
  int status = -1;  // the exit status, 0 to 255; -1 when it did not exit normally
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs the built converter in `work_dir` with `arguments`, standard input
// empty. `out_path`, when given, names a file to take standard output
// instead of a capture (such as /dev/full).
BinaryRun run_binary(const std::filesystem::path& work_dir, const std::vector<std::string>& arguments,
                     const std::optional<std::filesystem::path>& out_path = std::nullopt);

// Runs the built converter like run_binary, with a standard output that
// refuses every write: /dev/full where the host has one, else a file opened
// for reading only (Windows has no /dev/full).
BinaryRun run_binary_with_failing_stdout(const std::filesystem::path& work_dir,
                                         const std::vector<std::string>& arguments);

// The bundled examples directory.
std::filesystem::path examples_dir();

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_TEST_FILES_H_
