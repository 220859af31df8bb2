// Whatever Windows reads as code page 949 converts: the UTF-8 check refuses
// an export only when some pair of it is no character of the code page, so
// no code page 949 export is ever taken for UTF-8, raw or URL-encoded. The
// runs are made in memory: a run on the disk is the transcripts' and the
// other runs'.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "run/console_texts.h"
#include "support/code_page_949.h"
#include "support/fixture_texts.h"
#include "support/memory_file_system.h"
#include "support/run_helpers.h"
#include "support/test_files.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

constexpr int kRandomExports = 200;

struct Export {
  std::string name;
  std::string bytes;
};

// `value` as the source board writes it: every byte but ASCII letters and
// digits as "%hh", a blank as "+".
std::string url_encoded(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

// `value` as an editor that decoded the export leaves it: the bytes as they
// are, but for what decoding or the line ends would change ("%", "+", CR, LF).
std::string raw(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '%' || c == '+' || c == '\r' || c == '\n') {
      out += url_encoded(std::string_view(&c, 1));
    } else {
      out += c;
    }
  }
  return out;
}

using Writer = std::string (*)(std::string_view);

// An export of the articles 1 to the number of `values`, each with its value
// as its subject and its text.
std::string articles(const std::vector<std::string>& values, Writer write) {
  std::string bytes = "conf.LastNum=" + std::to_string(values.size()) + "\r\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    bytes += number + ".Thread=0\r\n" + number + ".Date=20030301120000\r\n" + number +
             ".Subject=" + write(values[i]) + "\r\n" + number + ".Text=" + write(values[i]) + "\r\n";
  }
  return bytes;
}

// Every pair of code page 949: what the host's converter reads as one
// character, and the user-defined rows where it leaves them out.
const std::vector<std::string>& cp949_characters() {
  static const std::vector<std::string> characters = [] {
    std::vector<std::string> found;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
        const bool user_defined = (lead == 0xC9 || lead == 0xFE) && trail >= 0xA1;
        if (user_defined || testing::host_reads_one_character(static_cast<unsigned char>(lead),
                                                              static_cast<unsigned char>(trail))) {
          found.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
      }
    }
    return found;
  }();
  return characters;
}

// 1 to `longest` characters of code page 949, ASCII among them.
std::string random_text(std::mt19937& random, int longest) {
  static const std::string kAscii = "aZ09 .,=%+!?|<>&\"'";
  const std::vector<std::string>& characters = cp949_characters();
  std::string text;
  const int length = std::uniform_int_distribution<int>(1, longest)(random);
  for (int i = 0; i < length; ++i) {
    if (std::bernoulli_distribution(0.8)(random)) {
      text += characters[std::uniform_int_distribution<std::size_t>(0, characters.size() - 1)(random)];
    } else {
      text += kAscii[std::uniform_int_distribution<std::size_t>(0, kAscii.size() - 1)(random)];
    }
  }
  return text;
}

// An export of one to twelve articles with random names, subjects and
// texts, each value raw or URL-encoded.
std::string random_export(std::mt19937& random) {
  const int last = std::uniform_int_distribution<int>(1, 12)(random);
  std::string bytes = "conf.LastNum=" + std::to_string(last) + "\r\n";
  for (int article = 1; article <= last; ++article) {
    const std::string number = std::to_string(article);
    bytes += number +
             ".Thread=" + std::to_string(std::uniform_int_distribution<int>(0, article - 1)(random)) +
             "\r\n" + number + ".Date=200303" + (article < 10 ? "0" : "") + number + "120000\r\n";
    for (const auto& [key, longest] : {std::pair{".Name=", 4}, {".Subject=", 20}, {".Text=", 200}}) {
      const Writer write = std::bernoulli_distribution(0.5)(random) ? url_encoded : raw;
      bytes += number + key + write(random_text(random, longest)) + "\r\n";
    }
  }
  return bytes;
}

std::vector<Export> code_page_949_exports() {
  std::vector<Export> exports;
  // The bundled exports that are not UTF-8 on purpose.
  std::vector<fs::path> files = {testing::examples_dir() / "board.asc"};
  for (const auto& entry : fs::directory_iterator(TOLMERE_FIXTURES)) {
    if (entry.path().extension() == ".asc" &&
        entry.path().filename().string().find("utf8") == std::string::npos) {
      files.push_back(entry.path());
    }
  }
  for (const fs::path& file : files) {
    exports.push_back({file.filename().string(), testing::read_file(file).value_or("")});
  }
  // Texts of the tests, each raw and encoded: every console text (in one
  // export), pairs of the extension with ASCII trail bytes, pairs that are
  // well-formed UTF-8 too, the euro and registered signs, the last Hanja and
  // user-defined characters.
  const std::vector<std::pair<std::string, std::vector<std::string>>> texts = {
      {"every console text", testing::fixture_templates(ConsoleEncoding::kCp949)},
      {"extension with ASCII trail bytes", {"\x81\x41\xC6\x52\xA0\x7A"}},
      {"well-formed UTF-8 too", {"\xC7\xA1\xC8\xBF\xC2\xA1\xC2\x81\xC5\xA0\xC3\x9A"}},
      {"euro and registered signs", {"\xA2\xE6\xA2\xE7"}},
      {"last Hanja", {"\xFD\xFE"}},
      {"user-defined", {"\xC9\xA1\xC9\xFE\xFE\xA1\xFE\xFE"}},
  };
  for (const auto& [name, values] : texts) {
    exports.push_back({name + ", raw", articles(values, raw)});
    exports.push_back({name + ", encoded", articles(values, url_encoded)});
  }
  std::mt19937 random(949);
  for (int i = 0; i < kRandomExports; ++i)
    exports.push_back({"random export " + std::to_string(i), random_export(random)});
  return exports;
}

TEST(CodePage949Exports, EveryFixtureTestTextAndRandomExportConverts) {
  ASSERT_FALSE(testing::fixture_templates(ConsoleEncoding::kCp949).empty());
  for (const Export& e : code_page_949_exports()) {
    SCOPED_TRACE(e.name);
    testing::MemoryFileSystem files;
    const fs::path dir = files.work_in("board");
    files.write_file(dir / "e.asc", e.bytes);
    const testing::InProcessRun run = testing::run_in_process(files, {(dir / "e.asc").string()});
    ASSERT_EQ(run.status, ExitStatus::kSucceeded) << run.out;
  }
}

}  // namespace
}  // namespace tolmere
