#include "platform/waiting_file_system.h"

#include <algorithm>
#include <thread>

namespace tolmere {
namespace {

// The failure a call's result carries, if it failed. An exclusive create
// that found the name taken has not failed here: it tries another name.
const HostStatus* failure_of(const HostStatus& status) { return status ? nullptr : &status; }

template <typename T>
const HostStatus* failure_of(const Opened<T>& opened) {
  return opened ? nullptr : &opened.status;
}

const HostStatus* failure_of(const CreatedFile& created) {
  return created.outcome == CreateOutcome::kFailed ? &created.status : nullptr;
}

void set_failure(HostStatus& status, const HostStatus& failure) { status = failure; }

template <typename T>
void set_failure(Opened<T>& opened, const HostStatus& failure) {
  opened.status = failure;
}

void set_failure(CreatedFile& created, const HostStatus& failure) { created.status = failure; }

}  // namespace

void sleep_for(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

template <typename Held, typename Call>
auto WaitingFileSystem::waiting(const Held& held, Directory& dir, std::string_view name, Call call) {
  const std::filesystem::path path = dir.entry(name);
  auto result = call();
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds delay{1};
  for (;;) {
    const HostStatus* failure = failure_of(result);
    if (failure == nullptr || !held(*failure, path)) return result;
    if (waited >= policy_.budget) {
      // Given up: the host tells a holder from a refusal of another kind.
      const HostStatus last = *failure;
      set_failure(result, target().refusal_after_wait(dir, name, last));
      return result;
    }
    policy_.sleep(delay);
    waited += delay;
    delay = std::min(delay * 2, policy_.longest);
    result = call();
  }
}

Opened<InputFile> WaitingFileSystem::open_read(Directory& dir, std::string_view name) {
  return waiting(policy_.held, dir, name, [&] { return target().open_read(dir, name); });
}

CreatedFile WaitingFileSystem::create_exclusive(Directory& dir, std::string_view name) {
  return waiting(policy_.held, dir, name, [&] { return target().create_exclusive(dir, name); });
}

// Replacing a held file is what fails; moving a held one fails with a
// sharing violation, which needs no look at the file.
HostStatus WaitingFileSystem::rename_over(Directory& from_dir, std::string_view from, Directory& to_dir,
                                          std::string_view to) {
  return waiting(policy_.replacement_held, to_dir, to,
                 [&] { return target().rename_over(from_dir, from, to_dir, to); });
}

HostStatus WaitingFileSystem::link_entry(Directory& from_dir, std::string_view from, Directory& to_dir,
                                         std::string_view to) {
  return waiting(policy_.held, from_dir, from,
                 [&] { return target().link_entry(from_dir, from, to_dir, to); });
}

HostStatus WaitingFileSystem::remove(Directory& dir, std::string_view name) {
  return waiting(policy_.held, dir, name, [&] { return target().remove(dir, name); });
}

}  // namespace tolmere
