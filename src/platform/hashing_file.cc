/*
 * Each write goes to the owned file first and enters the running hash only once accepted, so the
 * digest needs no second pass over the data.
 */
#include "platform/hashing_file.h"

// Header-only: the Windows build needs no library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolmere {

std::uint64_t content_hash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

HashingOutputFile::HashingOutputFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}

HashingOutputFile::~HashingOutputFile() = default;

HostStatus HashingOutputFile::write(std::string_view bytes) {
  const HostStatus wrote = file_->write(bytes);
  if (!wrote) {
    // Later refusals don't replace the first. Writing also goes on after one: "ab" accepted, "cd"
    // refused, "ef" accepted hashes "abef".
    if (refusal_.ok()) refusal_ = wrote;
    return wrote;
  }
  hasher_.add(bytes);
  return wrote;
}

HostStatus HashingOutputFile::write_through() { return file_->write_through(); }

HostStatus HashingOutputFile::take_attributes(const FileIdentity& like) {
  return file_->take_attributes(like);
}

HostResult<FileIdentity> HashingOutputFile::identity() { return file_->identity(); }

HostStatus HashingOutputFile::sync() { return file_->sync(); }

// A failure here or in sync() reaches only the caller; refusal_ records writes alone.
HostStatus HashingOutputFile::close() { return file_->close(); }

std::uint64_t HashingOutputFile::hash() const { return hasher_.digest().hash; }

}  // namespace tolmere
