#include "platform/replace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/hashing_file.h"

namespace tolmere {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".tolmere-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTagDigits = 16;

// Names already taken (a leftover of a killed run, another process at work)
// are skipped; this many in a row means something else is wrong.
constexpr int kNameAttempts = 16;

// The host's codes of a refusal for want of permission, of a name taken
// every time, and of a record that could not be kept (an input/output
// error).
#ifdef _WIN32
constexpr int kNoPermission = 5;  // ERROR_ACCESS_DENIED
constexpr int kNameTaken = 80;    // ERROR_FILE_EXISTS
constexpr int kNotRecorded = 31;  // ERROR_GEN_FAILURE
#else
constexpr int kNoPermission = EACCES;
constexpr int kNameTaken = EEXIST;
constexpr int kNotRecorded = EIO;
#endif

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
                                                 const FileIdentity* like, HostStatus* failure,
                                                 TemporaryRecord* record) {
  const auto failed = [failure](const HostStatus& status) {
    if (failure != nullptr) *failure = status;
    return nullptr;
  };
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = replacement_name();
    // Made before the file, so that a failed allocation never leaves a file
    // that nothing will remove.
    std::unique_ptr<PendingFile> pending(
        new PendingFile(files, dir, std::string(target), std::move(name), nullptr, FileIdentity()));
    pending->settled_ = true;  // nothing of its own to remove yet
    if (record != nullptr && !record->before_making(dir.entry(pending->temporary_))) {
      return failed(HostStatus::failure(kNotRecorded));
    }
    CreatedFile created = files.create_exclusive(dir, pending->temporary_);
    if (created.outcome == CreateOutcome::kNameTaken) continue;
    if (created.outcome == CreateOutcome::kFailed) return failed(created.status);
    const HostResult<FileIdentity> identity = created.file->identity();
    if (!identity) {
      created.file.reset();
      files.remove(dir, pending->temporary_);
      return failed(identity.status());
    }
    pending->file_ = std::move(created.file);
    pending->identity_ = *identity;
    pending->settled_ = false;
    // Should this allocation fail, the pending file removes the file by its name.
    pending->file_ = std::make_unique<HashingOutputFile>(std::move(pending->file_));
    // The permission bits go on the open file before the content, so the
    // new bytes are never readable by anyone the old file kept out.
    if (like != nullptr) {
      const HostStatus taken = pending->file_->take_attributes(*like);
      if (!taken) return failed(taken);
    }
    // Given up, the file is removed with the pending file.
    if (record != nullptr && !record->made(pending->temporary_path(), pending->identity_)) {
      return failed(HostStatus::failure(kNotRecorded));
    }
    return pending;
  }
  return failed(HostStatus::failure(kNameTaken));
}

HostStatus PendingFile::finish() {
  if (settled_ || !file_) return HostStatus::failure(0);
  const HostStatus synced = file_->sync();
  const HostStatus closed = file_->close();
  const auto& hashed = static_cast<const HashingOutputFile&>(*file_);
  content_ = {hashed.size(), hashed.hash()};
  const HostStatus refused = hashed.refusal();
  file_.reset();
  // A write refused on the way fails the file, whatever the flush and the
  // close answer afterwards.
  if (!refused) return refused;
  return synced ? closed : synced;
}

HostStatus PendingFile::commit() {
  if (settled_ || file_) return HostStatus::failure(0);  // not finished, or already settled
  const EntryInfo now = files_.entry_info(dir_, temporary_);
  if (now.kind != EntryKind::kRegular || !same_file(now.identity, identity_)) return HostStatus::failure(0);
  const HostStatus renamed = files_.rename_over(dir_, temporary_, dir_, target_);
  if (renamed) settled_ = true;
  return renamed;
}

HostStatus PendingFile::abandon() {
  if (settled_) return HostStatus();
  settled_ = true;
  file_.reset();  // closed first: some hosts cannot remove an open file
  // Only the file created is removed: whatever else took its name stays.
  const EntryInfo now = files_.entry_info(dir_, temporary_);
  if (now.kind == EntryKind::kNone) return HostStatus();
  const bool ours = now.kind == EntryKind::kUnknown ||  // the host cannot tell: most likely ours
                    (now.kind == EntryKind::kRegular && same_file(now.identity, identity_));
  if (!ours) return HostStatus::failure(0);
  return files_.remove(dir_, temporary_);
}

Replaced replace_file(FileSystem& files, Directory& dir, std::string_view name, const FileIdentity& read,
                      const ContentWriter& write, ContentDigest* new_content, TemporaryRecord* record) {
  Replaced result;
  if (!files.can_replace(dir, name)) {
    result.status = HostStatus::failure(kNoPermission);
    return result;
  }
  std::unique_ptr<PendingFile> pending = PendingFile::create(files, dir, name, &read, &result.status, record);
  if (!pending) return result;
  if (!write(pending->out())) {
    // The write's own code shows at the flush and close that follow.
    result.status = pending->finish();
    if (result.status.ok()) result.status = HostStatus::failure(0);
    return result;
  }
  result.status = pending->finish();
  if (!result.status) return result;
  // The name is replaced only while it still names the file that was read:
  // another file put there meanwhile, or a link, is left alone.
  const EntryInfo now = files.entry_info(dir, name);
  if (now.kind != EntryKind::kRegular || !same_content(now.identity, read)) {
    result.status = HostStatus::failure(0);
    return result;
  }
  result.status = pending->commit();
  if (!result.status) return result;  // the pending file is removed with it
  if (new_content != nullptr) *new_content = pending->content();

  // The rename is done and cannot be taken back; a directory that fails to
  // flush leaves the new content in place all the same.
  result.status = files.sync_directory(dir);
  result.outcome = result.status ? ReplaceOutcome::kReplaced : ReplaceOutcome::kReplacedNotFlushed;
  return result;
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
