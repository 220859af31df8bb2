#include "memory/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tolmere::testing {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> fail_at{0};
std::atomic<bool> short_of_memory{false};  // kUntilReserveFreed, between the n-th and the handler
std::atomic<bool> refused{false};
Shortage shortage_kind = Shortage::kOnce;

// Whether this allocation is to fail.
bool refuse_now() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  const std::uint64_t number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (short_of_memory.load(std::memory_order_relaxed)) return true;
  if (number != fail_at.load(std::memory_order_relaxed)) return false;
  if (shortage_kind == Shortage::kUntilReserveFreed) short_of_memory = true;
  return true;
}

}  // namespace

void arm_allocation_failure(std::uint64_t n, Shortage shortage) {
  shortage_kind = shortage;
  counted = 0;
  fail_at = n;
  short_of_memory = false;
  refused = false;
  armed = true;
}

std::uint64_t disarm_allocation_failure() {
  armed = false;
  short_of_memory = false;
  return counted.load();
}

bool allocation_refused() { return refused.load(); }

}  // namespace tolmere::testing

// As the standard operator new does: on failure the new-handler, if any, is
// called and the allocation tried again; without one, std::bad_alloc.
void* operator new(std::size_t size) {
  using namespace tolmere::testing;
  for (;;) {
    void* block = refuse_now() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) return block;
    refused = true;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    short_of_memory = false;  // the handler gives memory back
    handler();
  }
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
