// Names articles of one date as the writer does and prints the names tried
// (each an exclusive create, or an existence query for a short stem) and the
// time: 9,999 articles into an empty `data`, creating
// each file; then 1,000 more articles of a date whose 10,000 names are all
// taken already, which cannot be named at all.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "board/file_naming.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;

struct Naming {
  int named = 0;
  int created = 0;
  int used_up = 0;
  std::uint64_t probes = 0;
  double seconds = 0;
};

Naming name_articles(const fs::path& data_path, int articles, const char* date) {
  tolmere::FileSystem& files = tolmere::host_file_system();
  Naming result;
  const std::unique_ptr<tolmere::Directory> data = files.open_directory(data_path).handle;
  if (!data) return result;
  tolmere::FileNaming naming(*data);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < articles; ++i) {
    tolmere::FieldText<30> stem;
    tolmere::ArticleFile file = tolmere::create_article_file(naming, files, stem, date);
    ++result.named;
    if (file.outcome == tolmere::ArticleFileOutcome::kDateUsedUp) ++result.used_up;
    if (file.outcome == tolmere::ArticleFileOutcome::kCreated && file.file->close()) ++result.created;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.probes = naming.probes;
  return result;
}

void print(const Naming& run) {
  std::printf("  names tried:           %llu (%.3f per article)\n",
              static_cast<unsigned long long>(run.probes), static_cast<double>(run.probes) / run.named);
  std::printf("  time:                  %.3f s (%.1f us per article)\n", run.seconds,
              run.seconds * 1e6 / run.named);
}

}  // namespace

int main(int argc, char** argv) {
  const int articles = argc > 1 ? std::stoi(argv[1]) : 9999;
  const int exhausted_articles = argc > 2 ? std::stoi(argv[2]) : 1000;
  const fs::path dir =
      fs::temp_directory_path() / ("tolmere-naming-bench-" + std::to_string(::time(nullptr)));
  fs::create_directories(dir / "data");

  const Naming fresh = name_articles(dir / "data", articles, "20030301120000");
  std::printf("one date into an empty data: %d articles named, %d files created\n", fresh.named,
              fresh.created);
  print(fresh);
  std::printf("  probing from 0 needs:  %.0f\n", static_cast<double>(articles) * (articles + 1) / 2.0);

  // Fill the date's remaining names, then name articles of it once more.
  name_articles(dir / "data", tolmere::kSequenceCount - fresh.created, "20030301120000");
  const Naming used_up = name_articles(dir / "data", exhausted_articles, "20030301120000");
  std::printf("a date whose %d names are all taken: %d articles, %d found no name\n", tolmere::kSequenceCount,
              used_up.named, used_up.used_up);
  print(used_up);
  std::printf("  probing all names for each needs: %.0f\n",
              static_cast<double>(exhausted_articles) * tolmere::kSequenceCount);

  std::error_code error;
  fs::remove_all(dir, error);
  return 0;
}
