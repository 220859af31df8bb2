// A little memory held back for the end of a run that ran out of it.
#ifndef TOLMERE_PLATFORM_MEMORY_RESERVE_H_
#define TOLMERE_PLATFORM_MEMORY_RESERVE_H_

#include <cstddef>

namespace tolmere {

// While a MemoryReserve lives, the first failed allocation frees the reserve
// and then fails as usual (std::bad_alloc), so that what the run does to put
// things back and to say so finds room. One at a time; the destructor frees
// what is left and puts the previous new-handler back.
class MemoryReserve {
 public:
  static constexpr std::size_t kSize = 1 << 20;

  MemoryReserve();  // no reserve, and no failure, when even that is not to be had
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  // Frees the reserve now, if it is still held.
  void release();
};

}  // namespace tolmere

#endif  // TOLMERE_PLATFORM_MEMORY_RESERVE_H_
