// Names 9,999 articles of one date into an empty `data`, creating each file
// as the writer does, and prints the existence probes made and the time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "board/file_naming.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int articles = argc > 1 ? std::stoi(argv[1]) : 9999;
  const fs::path dir =
      fs::temp_directory_path() / ("tolmere-naming-bench-" + std::to_string(::time(nullptr)));
  fs::create_directories(dir / "data");

  tolmere::FileSystem& files = tolmere::host_file_system();
  const std::unique_ptr<tolmere::Directory> data = files.open_directory(dir / "data").handle;
  if (!data) return 1;
  tolmere::FileNaming naming(*data);
  const auto start = std::chrono::steady_clock::now();
  int created = 0;
  for (int i = 0; i < articles; ++i) {
    tolmere::FieldText<30> stem;
    tolmere::ArticleFile file = tolmere::create_article_file(naming, files, stem, "20030301120000");
    if (file.outcome == tolmere::ArticleFileOutcome::kUnnamed) break;
    const bool ok = file.outcome == tolmere::ArticleFileOutcome::kCreated && file.file->close();
    created += ok ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double from_zero = static_cast<double>(articles) * (articles + 1) / 2.0;
  std::printf("articles named:        %d (files created: %d)\n", articles, created);
  std::printf("probes made:           %llu (%.3f per article)\n",
              static_cast<unsigned long long>(naming.probes), static_cast<double>(naming.probes) / articles);
  std::printf("probing from 0 needs:  %.0f\n", from_zero);
  std::printf("time:                  %.3f s (%.1f us per article)\n", seconds, seconds * 1e6 / articles);
  std::error_code error;
  fs::remove_all(dir, error);
  return 0;
}
