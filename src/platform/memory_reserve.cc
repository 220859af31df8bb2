#include "platform/memory_reserve.h"

#include <new>

namespace tolmere {
namespace {

char* reserve = nullptr;
std::new_handler previous_handler = nullptr;

void free_reserve() {
  delete[] reserve;
  reserve = nullptr;
}

// Called by operator new when an allocation fails: the reserve goes, and the
// allocation fails all the same. The run ends as a failure either way; the
// reserve only gives that ending the room it needs.
void on_allocation_failure() {
  free_reserve();
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve() {
  reserve = new (std::nothrow) char[kSize];
  // Touched, so that the pages are really there to give back.
  if (reserve != nullptr) {
    for (std::size_t i = 0; i < kSize; i += 4096) reserve[i] = 1;
  }
  previous_handler = std::set_new_handler(on_allocation_failure);
}

MemoryReserve::~MemoryReserve() {
  std::set_new_handler(previous_handler);
  free_reserve();
}

void MemoryReserve::release() { free_reserve(); }

}  // namespace tolmere
