// The test program's own operator new, which fails on purpose: the n-th
// allocation from the moment it is armed, either that one alone or every one
// from then on until the converter frees its memory reserve (that is, until
// the new-handler the reserve installs is called), as a process that ran out
// of memory sees it. Only this test program has it.
#ifndef TOLMERE_TESTS_MEMORY_FAILING_ALLOCATOR_H_
#define TOLMERE_TESTS_MEMORY_FAILING_ALLOCATOR_H_

#include <cstdint>

namespace tolmere::testing {

enum class Shortage {
  kOnce,               // the n-th allocation fails, and the next ones succeed
  kUntilReserveFreed,  // the n-th and every later one, until the new-handler runs
};

// Counts allocations from now on and fails the n-th (from 1) as `shortage`
// says; n = 0 only counts.
void arm_allocation_failure(std::uint64_t n, Shortage shortage);

// Stops failing and counting; returns the allocations counted since arming.
std::uint64_t disarm_allocation_failure();

// Whether an allocation was refused since arming.
bool allocation_refused();

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_MEMORY_FAILING_ALLOCATOR_H_
