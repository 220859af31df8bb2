/*
 * Refuses chosen file operations with a made-up sharing violation and passes the others on to the
 * wrapped file system. Each override asks held() first, so a refused call never reaches the
 * wrapped one and changes nothing on disk. The predicate and the remaining count set by hold()
 * decide the answer, and nth_calls builds predicates that keep a count of their own.
 */
#include "support/held_file_system.h"

#include <memory>

#include "board/kept_file.h"
#include "platform/replace_file.h"

namespace tolmere::testing {

namespace fs = std::filesystem;

bool HeldFileSystem::held(Op op, const fs::path& path, const fs::path& other) {
  if (left_ == 0 || !which_) return false;
  // The second path is asked only when the first says no, so a counting predicate that matches
  // both paths can count one call twice.
  if (!which_(op, path) && (other.empty() || !which_(op, other))) return false;
  // A negative count is left alone and so never runs out.
  if (left_ > 0) --left_;
  refused_.push_back(std::string(op_name(op)) + " " + path.string());
  return true;
}

Opened<InputFile> HeldFileSystem::open_read(Directory& dir, std::string_view name) {
  if (held(Op::kOpenRead, dir.entry(name))) return {nullptr, HostStatus::failure(kHeldError)};
  return FileSystemWrapper::open_read(dir, name);
}

CreatedFile HeldFileSystem::create_exclusive(Directory& dir, std::string_view name) {
  if (held(Op::kCreateExclusive, dir.entry(name))) {
    CreatedFile refused;
    refused.status = HostStatus::failure(kHeldError);
    return refused;
  }
  return FileSystemWrapper::create_exclusive(dir, name);
}

HostStatus HeldFileSystem::rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                                       std::string_view to) {
  // The target goes first because held() records its first path: a refused rename is listed under
  // its new name, a refused link under its source.
  if (held(Op::kRename, to_dir.entry(to), from_dir.entry(from))) return HostStatus::failure(kHeldError);
  return FileSystemWrapper::rename_over(from_dir, from, to_dir, to);
}

HostStatus HeldFileSystem::link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                                      std::string_view to) {
  if (held(Op::kLink, from_dir.entry(from), to_dir.entry(to))) return HostStatus::failure(kHeldError);
  return FileSystemWrapper::link_entry(from_dir, from, to_dir, to);
}

HostStatus HeldFileSystem::remove(Directory& dir, std::string_view name) {
  if (held(Op::kRemove, dir.entry(name))) return HostStatus::failure(kHeldError);
  return FileSystemWrapper::remove(dir, name);
}

HeldFileSystem::Which nth_calls(HeldFileSystem::Which which, int first, int times) {
  // Shared, so that copies of the returned function go on with one count.
  auto seen = std::make_shared<int>(0);
  return [which = std::move(which), first, times, seen](Op op, const fs::path& path) {
    if (!which(op, path)) return false;
    const int nth = (*seen)++;
    // With first 2 and times 3, matches 2, 3 and 4 are refused; a call retried at once passes as
    // number 5.
    return nth >= first && nth < first + times;
  };
}

std::string call_key(std::string_view op, const fs::path& path, const fs::path& root) {
  // Worked out from the names alone, so the file need not exist any more.
  fs::path relative = path.lexically_relative(root);
  const std::string name = relative.filename().string();
  if (is_replacement_name(name)) relative.replace_filename("<temporary>");
  // The old board files a run keeps are named for the run.
  for (const std::string_view board_name : {"index.cgi", "count.cgi"}) {
    if (is_kept_name(name, board_name)) relative.replace_filename(std::string(board_name) + ".<run>");
  }
  return std::string(op) + " " + relative.generic_string();
}

WaitPolicy held_files_policy(std::vector<std::chrono::milliseconds>& slept) {
  WaitPolicy policy;
  policy.held = [](const HostStatus& failure, const fs::path&) { return failure.error() == kHeldError; };
  policy.replacement_held = policy.held;
  // Holds a reference: `slept` must outlive the policy and its copies.
  policy.sleep = [&slept](std::chrono::milliseconds delay) { slept.push_back(delay); };
  return policy;
}

}  // namespace tolmere::testing
