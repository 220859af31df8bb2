#include "platform/content_hasher.h"

#include "platform/hashing_file.h"

// Header-only: the Windows build needs no library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolmere {

struct ContentHasher::State {
  XXH3_state_t xxh3;
};

ContentDigest digest_of(std::string_view bytes) { return {bytes.size(), content_hash(bytes)}; }

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->xxh3); }

ContentHasher::~ContentHasher() = default;

void ContentHasher::add(std::string_view bytes) {
  XXH3_64bits_update(&state_->xxh3, bytes.data(), bytes.size());
  size_ += bytes.size();
}

ContentDigest ContentHasher::digest() const { return {size_, XXH3_64bits_digest(&state_->xxh3)}; }

}  // namespace tolmere
