#include "support/memory_file.h"

#include <algorithm>
#include <cstring>

namespace tolmere::testing {

MemoryInputFile::MemoryInputFile(std::string bytes, std::size_t chunk, std::optional<std::size_t> fail_at)
    : bytes_(std::move(bytes)), chunk_(std::max<std::size_t>(chunk, 1)), fail_at_(fail_at) {}

std::optional<std::size_t> MemoryInputFile::read(char* out, std::size_t capacity) {
  std::size_t take = std::min({capacity, chunk_, bytes_.size() - position_});
  if (fail_at_ && position_ + take >= *fail_at_ && *fail_at_ <= bytes_.size()) {
    return std::nullopt;
  }
  if (take > 0) std::memcpy(out, bytes_.data() + position_, take);
  position_ += take;
  return take;
}

std::optional<std::uint64_t> MemoryInputFile::size() { return bytes_.size(); }

bool MemoryOutputFile::write(std::string_view bytes) {
  if (closed_) return false;
  sink_.append(bytes);
  return true;
}

bool MemoryOutputFile::close() {
  if (closed_) return false;
  closed_ = true;
  return true;
}

}  // namespace tolmere::testing
