#include "platform/content_hasher.h"

#include <new>

#include "platform/hashing_file.h"

// Header-only: the Windows build needs no library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolmere {

namespace {

// The hash's state in the hasher's storage, made there by its constructor.
XXH3_state_t* xxh3_of(unsigned char* storage) { return std::launder(reinterpret_cast<XXH3_state_t*>(storage)); }
const XXH3_state_t* xxh3_of(const unsigned char* storage) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(storage));
}

}  // namespace

ContentDigest digest_of(std::string_view bytes) { return {bytes.size(), content_hash(bytes)}; }

ContentHasher::ContentHasher() {
  static_assert(sizeof(XXH3_state_t) <= sizeof(state_) && alignof(XXH3_state_t) <= alignof(ContentHasher));
  new (state_) XXH3_state_t;
  XXH3_64bits_reset(xxh3_of(state_));
}

void ContentHasher::add(std::string_view bytes) {
  XXH3_64bits_update(xxh3_of(state_), bytes.data(), bytes.size());
  size_ += bytes.size();
}

ContentDigest ContentHasher::digest() const {
  return {size_, XXH3_64bits_digest(xxh3_of(state_))};
}

}  // namespace tolmere
