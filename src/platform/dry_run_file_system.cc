#include "platform/dry_run_file_system.h"

namespace tolmere {
namespace {

// Takes every byte and keeps none.
class DiscardingFile final : public OutputFile {
 public:
  bool write(std::string_view) override { return !closed_; }
  bool sync() override { return !closed_; }
  bool close() override {
    if (closed_) return false;
    closed_ = true;
    return true;
  }

 private:
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<InputFile> DryRunFileSystem::open_read(const std::filesystem::path& path) {
  return real_.open_read(path);
}

CreatedFile DryRunFileSystem::create_exclusive(const std::filesystem::path& path) {
  CreatedFile result;
  if (entry_exists(path)) {
    result.outcome = CreateOutcome::kNameTaken;
    return result;
  }
  pretended_.insert(path);
  result.outcome = CreateOutcome::kCreated;
  result.file = std::make_unique<DiscardingFile>();
  return result;
}

bool DryRunFileSystem::can_open_for_writing(const std::filesystem::path& path) {
  return real_.can_open_for_writing(path);
}

bool DryRunFileSystem::copy_attributes(const std::filesystem::path&, const std::filesystem::path&) {
  return true;
}

bool DryRunFileSystem::rename_over(const std::filesystem::path&, const std::filesystem::path&) {
  return true;
}

bool DryRunFileSystem::sync_directory(const std::filesystem::path&) { return true; }

bool DryRunFileSystem::remove(const std::filesystem::path& path) {
  pretended_.erase(path);
  return true;
}

bool DryRunFileSystem::entry_exists(const std::filesystem::path& path) {
  return pretended_.contains(path) || real_.entry_exists(path);
}

void DryRunFileSystem::create_directory(const std::filesystem::path&) {}

std::optional<std::filesystem::path> DryRunFileSystem::current_directory() {
  return real_.current_directory();
}

std::optional<std::filesystem::path> DryRunFileSystem::resolve_links(const std::filesystem::path& path) {
  return real_.resolve_links(path);
}

EntryKind DryRunFileSystem::entry_kind(const std::filesystem::path& path) { return real_.entry_kind(path); }

bool DryRunFileSystem::same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  return real_.same_file(a, b);
}

LockResult DryRunFileSystem::lock_directory(const std::filesystem::path& dir) {
  return real_.lock_directory(dir);
}

bool DryRunFileSystem::sync_file_system(const std::filesystem::path&) { return true; }

std::optional<std::vector<std::string>> DryRunFileSystem::list_directory(const std::filesystem::path& dir) {
  return real_.list_directory(dir);
}

}  // namespace tolmere
