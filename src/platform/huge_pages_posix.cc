#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tolmere {

void prefer_huge_pages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // Transparent huge pages on Linux: 2 MiB, only where the range covers them whole.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // A refusal only leaves the pages as they were.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace tolmere
