/*
 * Drains an open file through a 64 KiB stack buffer, either keeping the bytes or only hashing
 * them; a read of zero bytes marks the end, a short one does not.
 */
#include "platform/whole_file.h"

#include <array>

namespace tolmere {

std::optional<std::string> read_rest(InputFile& file) {
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const HostResult<std::size_t> got = file.read(chunk.data(), chunk.size());
    if (!got) return std::nullopt;
    if (*got == 0) return bytes;
    bytes.append(chunk.data(), *got);
  }
}

LimitedBytes read_within(InputFile& file, std::uint64_t limit) {
  LimitedBytes result;
  const HostResult<FileIdentity> identity = file.identity();
  if (!identity) return result;
  if (identity->size > limit) {
    result.outcome = LimitedRead::kTooLarge;
    return result;
  }
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const HostResult<std::size_t> got = file.read(chunk.data(), chunk.size());
    // The outcome is still kFailed here, though `bytes` may hold earlier chunks.
    if (!got) return result;
    if (*got == 0) break;
    // The file may have grown since its size was taken: with a limit of 100000, 65536 bytes held
    // and 40000 more make 105536, so all are dropped.
    if (result.bytes.size() + *got > limit) {
      result.bytes.clear();
      result.outcome = LimitedRead::kTooLarge;
      return result;
    }
    result.bytes.append(chunk.data(), *got);
  }
  result.outcome = LimitedRead::kRead;
  return result;
}

std::optional<ContentDigest> digest_rest(InputFile& file, std::uint64_t limit) {
  ContentHasher hasher;
  std::array<char, 1 << 16> chunk;
  // At exactly `limit` bytes one more read is needed, to find the end or push the size past the
  // limit.
  while (hasher.size() <= limit) {
    const HostResult<std::size_t> got = file.read(chunk.data(), chunk.size());
    if (!got) return std::nullopt;
    if (*got == 0) break;
    hasher.add(std::string_view(chunk.data(), *got));
  }
  return hasher.digest();
}

std::optional<std::string> read_whole_file(FileSystem& files, Directory& dir, std::string_view name) {
  Opened<InputFile> file = files.open_read(dir, name);
  if (!file) return std::nullopt;
  return read_rest(*file.handle);
}

}  // namespace tolmere
