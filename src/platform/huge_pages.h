// Large buffers filled once from end to end, such as a whole export read into
// memory: backed by the host's large pages where it has them, the buffer
// fills with a few hundred times fewer page faults.
#ifndef TOLMERE_PLATFORM_HUGE_PAGES_H_
#define TOLMERE_PLATFORM_HUGE_PAGES_H_

#include <cstddef>

namespace tolmere {

// Asks the host to back the whole large pages within `size` bytes at `data`,
// not yet touched, with large pages. Only advice: what the buffer holds and
// how it is used do not change, and a host without large pages, or a buffer
// too small to hold one, is left as it is.
void prefer_huge_pages(char* data, std::size_t size);

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_HUGE_PAGES_H_
