/*
 * Serves reads from a string in bounded pieces and appends writes to the caller's string, with an
 * optional read error at a chosen offset.
 */
#include "support/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolmere::testing {

// A chunk of 0 becomes 1, since read would otherwise return 0 bytes before the end.
MemoryInputFile::MemoryInputFile(std::string bytes, std::size_t chunk, std::optional<std::size_t> fail_at)
    : bytes_(std::move(bytes)), chunk_(std::max<std::size_t>(chunk, 1)), fail_at_(fail_at) {}

HostResult<std::size_t> MemoryInputFile::read(char* out, std::size_t capacity) {
  std::size_t take = std::min({capacity, chunk_, bytes_.size() - position_});
  // With 10 bytes, chunk 4 and fail_at 6, the first read gives 4 bytes; the second would reach 8
  // and fails. position_ stays at 4, so a repeat fails too.
  if (fail_at_ && position_ + take >= *fail_at_ && *fail_at_ <= bytes_.size()) {
    return HostStatus::failure(EIO);
  }
  if (take > 0) std::memcpy(out, bytes_.data() + position_, take);
  position_ += take;
  return take;
}

HostResult<FileIdentity> MemoryInputFile::identity() {
  FileIdentity identity;
  identity.size = bytes_.size();
  return identity;
}

HostStatus MemoryOutputFile::write(std::string_view bytes) {
  if (closed_) return HostStatus::failure(EBADF);
  sink_.append(bytes);
  return HostStatus();
}

HostStatus MemoryOutputFile::close() {
  if (closed_) return HostStatus::failure(EBADF);
  closed_ = true;
  return HostStatus();
}

}  // namespace tolmere::testing
