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

// An edit of a run's log (the journal, or the undo record it became) that
// names the kept old index.cgi `name`, in its temporary record and its board
// record, the latter with `identity` (its device and inode fields) when
// that is given.
std::function<void(RecordLine& line)> kept_index_named(std::string name, std::vector<std::string> identity = {});

// An edit of a run's log that names its first article file `name` (in its
// creating, created and closed records), the latter two with `identity`
// and `digest` (its size and hash fields) when those are given.
std::function<void(RecordLine& line)> first_article_named(std::string name, std::vector<std::string> identity = {},
                                                          std::vector<std::string> digest = {});

// A name as a record keeps it (hex digits of its bytes), and back.
std::string record_hex(std::string_view name);
std::string record_name(std::string_view hex);

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_RECORD_EDITOR_H_
