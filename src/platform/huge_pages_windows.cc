#include "platform/huge_pages.h"

namespace tolmere {

// Large pages on Windows need a right that ordinary users lack and memory
// allocated for them from the start: the buffer stays as it is.
void prefer_huge_pages(char*, std::size_t) {}

}  // namespace tolmere
