#include "platform/replace_file.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace tolmere {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".tolmere-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTagDigits = 16;

// Names already taken (a leftover of a killed run, another process at work)
// are skipped; this many in a row means something else is wrong.
constexpr int kNameAttempts = 16;

// splitmix64: spreads a few changing bits over the whole tag.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// A tag that differs from run to run and from call to call. It need not be
// unpredictable: the exclusive create is what keeps two files apart.
std::uint64_t next_tag() {
  static std::uint64_t counter = 0;
  int on_stack = 0;
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto where = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_stack));
  return mix(now ^ mix(ticks ^ mix(where ^ ++counter)));
}

std::string replacement_name() {
  constexpr char kHex[] = "0123456789abcdef";
  std::string name(kPrefix);
  std::uint64_t tag = next_tag();
  for (std::size_t i = 0; i < kTagDigits; ++i, tag >>= 4) name.push_back(kHex[tag & 0xf]);
  name.append(kSuffix);
  return name;
}

// A file named `name` in the directory of `target`. (Not replace_filename:
// libstdc++ 12 frees a wild pointer there when an allocation fails.)
fs::path beside(const fs::path& target, std::string_view name) {
  const fs::path dir = target.parent_path();
  return dir.empty() ? path_from_bytes(name) : join_path(dir, name);
}

}  // namespace

PendingFile::PendingFile(FileSystem& files, fs::path target, fs::path temporary,
                         std::unique_ptr<OutputFile> file)
    : files_(files), target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}

PendingFile::~PendingFile() { abandon(); }

std::unique_ptr<PendingFile> PendingFile::create(FileSystem& files, const fs::path& target,
                                                 const fs::path* like) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path path = beside(target, replacement_name());
    // Made before the file, so that a failed allocation never leaves a file
    // that nothing will remove.
    std::unique_ptr<PendingFile> pending(new PendingFile(files, target, std::move(path), nullptr));
    CreatedFile created = files.create_exclusive(pending->temporary_);
    if (created.outcome != CreateOutcome::kCreated) {
      pending->settled_ = true;  // nothing of its own to remove
      if (created.outcome == CreateOutcome::kNameTaken) continue;
      return nullptr;
    }
    pending->file_ = std::move(created.file);
    // The permission bits go on before the content, so the new bytes are
    // never readable by anyone the old file kept out.
    if (like != nullptr && !files.copy_attributes(*like, pending->temporary_)) return nullptr;
    return pending;
  }
  return nullptr;
}

bool PendingFile::finish() {
  if (settled_ || !file_) return false;
  const bool synced = file_->sync();
  const bool closed = file_->close();
  file_.reset();
  return synced && closed;
}

bool PendingFile::commit() {
  if (settled_ || file_) return false;  // not finished, or already settled
  if (!files_.rename_over(temporary_, target_)) return false;
  settled_ = true;
  return true;
}

bool PendingFile::abandon() {
  if (settled_) return true;
  settled_ = true;
  file_.reset();  // closed first: some hosts cannot remove an open file
  return files_.remove(temporary_);
}

ReplaceOutcome replace_file(FileSystem& files, const fs::path& path, const ContentWriter& write) {
  const std::optional<fs::path> target = files.resolve_links(path);
  if (!target || !files.can_open_for_writing(*target)) return ReplaceOutcome::kFailed;

  std::unique_ptr<PendingFile> pending = PendingFile::create(files, *target, &*target);
  if (!pending || !write(pending->out()) || !pending->finish() || !pending->commit()) {
    return ReplaceOutcome::kFailed;  // the pending file is removed with it
  }

  // The rename is done and cannot be taken back; a directory that fails to
  // flush leaves the new content in place all the same.
  const fs::path dir = target->parent_path();
  return files.sync_directory(dir.empty() ? fs::path(".") : dir) ? ReplaceOutcome::kReplaced
                                                                 : ReplaceOutcome::kReplacedNotFlushed;
}

bool is_replacement_name(std::string_view name) {
  if (name.size() != kPrefix.size() + kTagDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  for (std::size_t i = kPrefix.size(); i < kPrefix.size() + kTagDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tolmere
