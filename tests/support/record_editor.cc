/*
 * Takes a record apart and puts it together again: each line is split at its blanks, loses its
 * hash, goes through the edit and is sealed under a new hash. The two edits made here recognise a
 * line by its leading words and its number of fields, and leave other lines as they are. Names
 * stand in a record as hex digits, so edits encode what they put in.
 */
#include "support/record_editor.h"

#include <cstdio>
#include <memory>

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
  // The hash covers the fields and the single blanks between them, not the blank before the digits
  // or the LF. Zeros pad it to 16 digits, which with the ending null fill the 17 bytes.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(content_hash(body)));
  return body + " " + digits + "\n";
}

}  // namespace

std::string edited_record(std::string_view bytes, const std::function<void(RecordLine& line)>& edit) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    // Without an LF the line is all that is left, and emptying `bytes` ends the loop.
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    RecordLine line;
    for (std::size_t start = 0;;) {
      const std::size_t blank = text.find(' ', start);
      // At the last field `blank` is npos, so the length is larger than what remains and substr
      // stops at the end.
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

std::function<void(RecordLine& line)> kept_index_named(std::string name, std::vector<std::string> identity) {
  return [name, identity](RecordLine& line) {
    const std::vector<std::string>& f = line.fields;
    if (f.size() >= 3 && f[0] == "temporary" && f[1] == "hidden" && record_name(f[2]).starts_with("index.cgi.")) {
      line.fields[2] = record_hex(name);
    }
    if (f.size() == 5 && f[0] == "board" && f[1] == "kept-index") {
      line.fields[2] = record_hex(name);
      if (identity.size() == 2) {
        line.fields[3] = identity[0];
        line.fields[4] = identity[1];
      }
    }
  };
}

std::function<void(RecordLine& line)> first_article_named(std::string name, std::vector<std::string> identity,
                                                          std::vector<std::string> digest) {
  // std::function may be copied, and the copies must share the name found. It stays for the edit's
  // lifetime, so make a new edit for each record.
  auto first = std::make_shared<std::string>();
  return [name, identity, digest, first](RecordLine& line) {
    std::vector<std::string>& f = line.fields;
    if (f.size() == 2 && f[0] == "creating" && first->empty()) *first = f[1];
    if (first->empty()) return;
    // Only the line changes; *first keeps the old name, by which the later created and closed
    // lines are found.
    if (f.size() == 2 && f[0] == "creating" && f[1] == *first) f[1] = record_hex(name);
    if (f.size() == 5 && f[0] == "created" && f[2] == *first) {
      f[2] = record_hex(name);
      if (identity.size() == 2) {
        f[3] = identity[0];
        f[4] = identity[1];
      }
    }
    if (f.size() == 4 && f[0] == "closed" && f[1] == *first) {
      f[1] = record_hex(name);
      if (digest.size() == 2) {
        f[2] = digest[0];
        f[3] = digest[1];
      }
    }
  };
}

std::string record_hex(std::string_view name) {
  std::string hex;
  for (char c : name) {
    char pair[3];
    // Without the step through unsigned char, a byte such as 0xc3 could widen to ffffffc3 and be
    // cut to ff.
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    hex += pair;
  }
  return hex;
}

std::string record_name(std::string_view hex) {
  std::string name;
  // Takes two digits at a time, so 6f6b gives ok; an odd digit at the end is ignored. std::stoi
  // throws when a pair does not begin with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    name.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return name;
}

}  // namespace tolmere::testing
