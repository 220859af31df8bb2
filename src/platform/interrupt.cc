#include "platform/interrupt.h"

#include <atomic>

namespace tolmere {
namespace {

// 0: no interrupt; otherwise the signal that came first. Lock-free, so the
// handlers may touch it.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool interrupt_requested() { return noted_signal.load(std::memory_order_relaxed) != 0; }

void request_interrupt(int signal) {
  int none = 0;
  noted_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

void clear_interrupt() { noted_signal.store(0, std::memory_order_relaxed); }

int interrupt_signal() { return noted_signal.load(std::memory_order_relaxed); }

}  // namespace tolmere
