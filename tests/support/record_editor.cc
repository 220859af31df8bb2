#include "support/record_editor.h"

#include <cstdio>

#include "platform/hashing_file.h"

namespace tolmere::testing {
namespace {

std::string sealed(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) {
    if (!body.empty()) body.push_back(' ');
    body += field;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(content_hash(body)));
  return body + " " + digits + "\n";
}

}  // namespace

std::string edited_record(std::string_view bytes, const std::function<void(RecordLine& line)>& edit) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    RecordLine line;
    for (std::size_t start = 0;;) {
      const std::size_t blank = text.find(' ', start);
      line.fields.emplace_back(text.substr(start, blank - start));
      if (blank == std::string_view::npos) break;
      start = blank + 1;
    }
    line.fields.pop_back();  // the hash
    edit(line);
    if (!line.fields.empty()) out += sealed(line.fields);
    for (const std::vector<std::string>& extra : line.extra) out += sealed(extra);
  }
  return out;
}

std::string record_hex(std::string_view name) {
  std::string hex;
  for (char c : name) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    hex += pair;
  }
  return hex;
}

std::string record_name(std::string_view hex) {
  std::string name;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    name.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return name;
}

}  // namespace tolmere::testing
