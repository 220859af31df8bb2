// Hashing bytes that come in pieces: the size and XXH3 hash (content_hash)
// of all of them together, without keeping them.
#ifndef TOLMERE_PLATFORM_CONTENT_HASHER_H_
#define TOLMERE_PLATFORM_CONTENT_HASHER_H_

#include <cstdint>
#include <string_view>

namespace tolmere {

// What a file's bytes come to: their number and their content_hash.
struct ContentDigest {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// The digest of `bytes` in one call.
ContentDigest digest_of(std::string_view bytes);

// Takes bytes piece by piece; digest() is what digest_of gives for the
// pieces joined. The hash's state lives in the object itself: one per file
// written costs no allocation.
class ContentHasher {
 public:
  ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void add(std::string_view bytes);
  ContentDigest digest() const;
  std::uint64_t size() const { return size_; }  // of the bytes added so far

 private:
  alignas(64) unsigned char state_[640];  // the hash's own state (XXH3_state_t)
  std::uint64_t size_ = 0;
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_CONTENT_HASHER_H_
