// Invariant checks shared by the fuzz targets. A broken invariant aborts, so
// libFuzzer keeps the input that broke it.
#ifndef TOLMERE_FUZZ_FUZZ_CHECKS_H_
#define TOLMERE_FUZZ_FUZZ_CHECKS_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

#endif  // TOLMERE_FUZZ_FUZZ_CHECKS_H_
