// Benchmark of the source normalisation and of the whole run around it.
//
// Writes a wrapped export of 9,999 articles whose bodies run over many
// physical lines (about 64 MB; give another size in MB as the argument), then
// times:
//   read        read_export on disk: read, join and load into the table;
//   rewrite     rewrite_export of the joined text: temporary file, fsync,
//               rename, directory flush;
//   join        the joining alone, from the wrapped export in memory;
//   whole run   run_conversion over a fresh copy of the wrapped export:
//               read, rewrite and write the board files.
// It also counts the heap allocations that reading makes and how much its
// run added to the peak resident memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "run/run.h"
#include "source/loader.h"
#include "source/normaliser.h"
#include "support/memory_file.h"
#include "support/string_console.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

std::size_t g_allocations = 0;
std::size_t g_allocated_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  g_allocated_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kArticles = 9999;
constexpr std::size_t kWrapAt = 76;  // bytes of a body on each physical line

// One article's fields. The body is wrapped at kWrapAt bytes: each wrapped
// line ends in '!', each continuation begins with a blank.
void append_article(std::string& out, int number, std::size_t body_bytes) {
  const std::string n = std::to_string(number);
  out += n + ".Thread=" + std::to_string(number > 1 && number % 3 == 0 ? number - 1 : 0) + "\r\n";
  out += n + ".Date=2003030109" + std::to_string(10 + number % 50) + "00\r\n";
  out += n + ".Name=%B1%E8%C3%B6%BC%F6\r\n";
  out += n + ".Subject=%B0%D4%BD%C3%C6%C7+" + n + "\r\n";
  out += n + ".Access=" + std::to_string(number % 97) + "\r\n";
  std::string body = n + ".Text=";
  while (body.size() < body_bytes) body += "%BE%C8%B3%E7%C7%CF%BC%BC%BF%E4+hello+";
  out.append(body, 0, kWrapAt);
  for (std::size_t at = kWrapAt; at < body.size(); at += kWrapAt) {
    out += "!\r\n ";
    out.append(body, at, kWrapAt);
  }
  out += "\r\n";
}

// Writes the export to `path` article by article and returns its length.
std::size_t write_export(const fs::path& path, std::size_t megabytes) {
  const std::size_t per_article = megabytes * 1'000'000 / kArticles;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string bytes = "conf.LastNum=" + std::to_string(kArticles) + "\r\nconf.Title=Bench\r\n";
  std::size_t length = 0;
  for (int number = 1; number <= kArticles; ++number) {
    append_article(bytes, number, per_article);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    length += bytes.size();
    bytes.clear();
  }
  return length;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, double seconds, std::size_t bytes) {
  std::printf("%-10s %8.3f s %9.1f MB/s\n", what, seconds, static_cast<double>(bytes) / 1e6 / seconds);
}

long peak_resident_kb() {
#ifdef _WIN32
  return -1;
#else
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const fs::path dir = fs::temp_directory_path() /
                       ("tolmere-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directory(dir);
  const fs::path source = dir / "board.asc";
  const std::size_t length = write_export(source, megabytes == 0 ? 1 : megabytes);
  std::printf("export: %zu bytes, %d articles, bodies wrapped at %zu bytes\n", length, kArticles, kWrapAt);
  const std::string wrapped = read_bytes(source);

  auto table = std::make_unique<tolmere::ArticleTable>();
  const long resident_before = peak_resident_kb();
  const std::size_t allocations_before = g_allocations;
  const std::size_t allocated_before = g_allocated_bytes;
  Clock::time_point start = Clock::now();
  tolmere::OpenedExport opened = tolmere::open_export(tolmere::host_file_system(), source);
  if (!opened) return 1;
  tolmere::ExportFile& export_file = *opened.handle;
  tolmere::ExportContent content = tolmere::read_export(export_file, *table);
  report("read", seconds_since(start), length);
  std::printf("           %zu allocations, %zu bytes in all; peak resident memory grew by %ld kB\n",
              g_allocations - allocations_before, g_allocated_bytes - allocated_before,
              peak_resident_kb() - resident_before);

  start = Clock::now();
  const tolmere::RewriteOutcome outcome =
      tolmere::rewrite_export(tolmere::host_file_system(), *export_file.dir, export_file.name,
                              export_file.identity, content.bytes, content.long_lines)
          .outcome;
  report("rewrite", seconds_since(start), length);
  if (outcome != tolmere::RewriteOutcome::kRewritten) std::printf("the export was NOT rewritten\n");
  content = {};
  table.reset();

  {
    tolmere::testing::MemoryInputFile in(wrapped);
    start = Clock::now();
    const std::optional<std::string> joined = tolmere::join_source(in);
    report("join", seconds_since(start), length);
    std::printf("           joined text %zu bytes, normalised file %ju bytes\n", joined ? joined->size() : 0,
                static_cast<std::uintmax_t>(fs::file_size(source)));
  }

  write_bytes(source, wrapped);
  fs::current_path(dir);
  start = Clock::now();
  {
    tolmere::testing::StringConsole out;
    tolmere::testing::StringConsole err;
    auto state = std::make_unique<tolmere::RunState>();
    const std::vector<std::string> arguments{"board.asc"};
    tolmere::run_conversion(arguments, *state, tolmere::host_file_system(), out, err);
  }
  report("whole run", seconds_since(start), length);
  std::printf("peak resident memory of the benchmark: %ld kB\n", peak_resident_kb());

  fs::current_path(dir.parent_path());
  std::error_code error;
  fs::remove_all(dir, error);
  return outcome == tolmere::RewriteOutcome::kRewritten ? 0 : 1;
}
