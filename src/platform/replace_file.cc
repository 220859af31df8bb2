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

}  // namespace

std::string replacement_name() {
  constexpr char kHex[] = "0123456789abcdef";
  std::string name(kPrefix);
  std::uint64_t tag = next_tag();
  for (std::size_t i = 0; i < kTagDigits; ++i, tag >>= 4) name.push_back(kHex[tag & 0xf]);
  name.append(kSuffix);
  return name;
}

PendingFile::PendingFile(FileSystem& files, Directory& dir, std::string target, std::string temporary,
                         std::unique_ptr<OutputFile> file, const FileIdentity& identity)
    : files_(files),
      dir_(dir),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      file_(std::move(file)),
      identity_(identity) {}

PendingFile::~PendingFile() { abandon(); }

std::unique_ptr<PendingFile> PendingFile::create(FileSystem& files, Directory& dir, std::string_view target,
                                                 const FileIdentity* like, const TemporaryNote& note) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = replacement_name();
    // Made before the file, so that a failed allocation never leaves a file
    // that nothing will remove.
    std::unique_ptr<PendingFile> pending(
        new PendingFile(files, dir, std::string(target), std::move(name), nullptr, FileIdentity()));
    pending->settled_ = true;  // nothing of its own to remove yet
    if (note && !note(dir.entry(pending->temporary_))) return nullptr;
    CreatedFile created = files.create_exclusive(dir, pending->temporary_);
    if (created.outcome == CreateOutcome::kNameTaken) continue;
    if (created.outcome == CreateOutcome::kFailed) return nullptr;
    const HostResult<FileIdentity> identity = created.file->identity();
    if (!identity) {
      created.file.reset();
      files.remove(dir, pending->temporary_);
      return nullptr;
    }
    pending->file_ = std::move(created.file);
    pending->identity_ = *identity;
    pending->settled_ = false;
    // The permission bits go on the open file before the content, so the
    // new bytes are never readable by anyone the old file kept out.
    if (like != nullptr && !pending->file_->take_attributes(*like)) return nullptr;
    return pending;
  }
  return nullptr;
}

bool PendingFile::finish() {
  if (settled_ || !file_) return false;
  const bool synced = file_->sync().ok();
  const bool closed = file_->close().ok();
  file_.reset();
  return synced && closed;
}

HostStatus PendingFile::commit() {
  if (settled_ || file_) return HostStatus::failure(0);  // not finished, or already settled
  const EntryInfo now = files_.entry_info(dir_, temporary_);
  if (now.kind != EntryKind::kRegular || !same_file(now.identity, identity_)) return HostStatus::failure(0);
  const HostStatus renamed = files_.rename_over(dir_, temporary_, dir_, target_);
  if (renamed) settled_ = true;
  return renamed;
}

bool PendingFile::abandon() {
  if (settled_) return true;
  settled_ = true;
  file_.reset();  // closed first: some hosts cannot remove an open file
  // Only the file created is removed: whatever else took its name stays.
  const EntryInfo now = files_.entry_info(dir_, temporary_);
  if (now.kind == EntryKind::kNone) return true;
  const bool ours = now.kind == EntryKind::kUnknown ||  // the host cannot tell: most likely ours
                    (now.kind == EntryKind::kRegular && same_file(now.identity, identity_));
  if (!ours) return false;
  return files_.remove(dir_, temporary_).ok();
}

ReplaceOutcome replace_file(FileSystem& files, Directory& dir, std::string_view name,
                            const FileIdentity& read, const ContentWriter& write, const TemporaryNote& note) {
  if (!files.can_replace(dir, name)) return ReplaceOutcome::kFailed;

  std::unique_ptr<PendingFile> pending = PendingFile::create(files, dir, name, &read, note);
  if (!pending || !write(pending->out()) || !pending->finish()) return ReplaceOutcome::kFailed;
  // The name is replaced only while it still names the file that was read:
  // another file put there meanwhile, or a link, is left alone.
  const EntryInfo now = files.entry_info(dir, name);
  if (now.kind != EntryKind::kRegular || !same_content(now.identity, read)) return ReplaceOutcome::kFailed;
  if (!pending->commit()) return ReplaceOutcome::kFailed;  // the pending file is removed with it

  // The rename is done and cannot be taken back; a directory that fails to
  // flush leaves the new content in place all the same.
  return files.sync_directory(dir) ? ReplaceOutcome::kReplaced : ReplaceOutcome::kReplacedNotFlushed;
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
