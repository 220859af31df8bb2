// Finding bytes eight at a time: the scans that the decoding of a source
// and the escaping of a board file make over every byte they pass.
#ifndef TOLMERE_SOURCE_BYTE_SCAN_H_
#define TOLMERE_SOURCE_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolmere {

namespace byte_scan_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// The top bit of every byte of `word` that equals `byte`, and no other bit.
constexpr std::uint64_t equal_bytes(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace byte_scan_detail

// The offset of the first of the `size` bytes at `text` that is one of
// `Bytes`, or `size` when none is.
template <unsigned char... Bytes>
std::size_t find_first_of_bytes(const char* text, std::size_t size) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text + i, 8);
      const std::uint64_t found = (byte_scan_detail::equal_bytes(word, Bytes) | ...);
      if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (((c == Bytes) || ...)) return i;
  }
  return size;
}

}  // namespace tolmere

#endif  // TOLMERE_SOURCE_BYTE_SCAN_H_
