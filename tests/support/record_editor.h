// Hand-made records for tests, made by editing a real run's record (its
// journal or its undo record): every line's fields are handed to an edit,
// and each line is sealed again with its hash, so that only the edit says
// what is wrong with it. A change of the records' format changes this file
// and the edits' field numbers only.
#ifndef TOLMERE_TESTS_SUPPORT_RECORD_EDITOR_H_
#define TOLMERE_TESTS_SUPPORT_RECORD_EDITOR_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmere::testing {

// One line of a record: its fields without the hash. An edit that empties
// it leaves the line out; `extra` lines are put in after it.
struct RecordLine {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> extra;
};

// The record `bytes` with `edit` applied to every line, in order, and every
// line sealed again.
std::string edited_record(std::string_view bytes, const std::function<void(RecordLine& line)>& edit);

// A name as a record keeps it (hex digits of its bytes), and back.
std::string record_hex(std::string_view name);
std::string record_name(std::string_view hex);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_RECORD_EDITOR_H_
