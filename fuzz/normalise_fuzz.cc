// Normalising an export held in memory: the joined and rewritten bytes must
// be the physical lines less their line ends, one trailing '!' and one
// leading blank each, in order, with CR LF before every line that opens a
// field, and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "source/normaliser.h"
#include "support/memory_file.h"

namespace {

// The same rules written out plainly, one physical line at a time.
std::string expected_normalised(std::string_view source) {
  std::string out;
  bool first = true;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t lf = source.find('\n', start);
    std::size_t next = lf == std::string_view::npos ? source.size() : lf + 1;
    std::string_view line = source.substr(start, next - start);
    start = next;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '!') line.remove_suffix(1);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!first && line.find('=') != std::string_view::npos) out += "\r\n";
    first = false;
    out += line;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the file hands out its bytes.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);

  tolmere::testing::MemoryInputFile file(source, chunk);
  // The rewrite's window is chosen by the same byte, small enough that
  // lines outgrow it.
  tolmere::SourceDigest digest;
  tolmere::LongLines long_lines{std::size_t{1} + data[0] % 13u, {}};
  std::optional<std::string> joined = tolmere::join_source(file, &digest, &long_lines);
  FUZZ_CHECK(joined.has_value());
  FUZZ_CHECK(joined->size() <= source.size());

  std::string written;
  tolmere::testing::MemoryOutputFile out(written);
  FUZZ_CHECK(tolmere::write_normalised(out, *joined));
  FUZZ_CHECK(written == expected_normalised(source));

  // Streamed from the file a window at a time: the same bytes.
  tolmere::testing::MemoryInputFile again(source, 1 + data[0] % 7);
  std::string streamed;
  tolmere::testing::MemoryOutputFile streamed_out(streamed);
  FUZZ_CHECK(tolmere::write_normalised_from(streamed_out, again, digest, long_lines));
  FUZZ_CHECK(streamed == written);
  FUZZ_CHECK(written.size() < 2 || written.compare(written.size() - 2, 2, "\r\n") != 0 ||
             source.find('=') != std::string::npos);

  // A read error anywhere means no joined text at all.
  tolmere::testing::MemoryInputFile failing(source, chunk, source.size() / 2);
  FUZZ_CHECK(!tolmere::join_source(failing).has_value());
  return 0;
}
