#include "system/memory_release.h"

// Any C library header defines __GLIBC__ (features.h): without one before
// the test below, it is undefined and nothing is ever trimmed.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corridex {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    // 0: keep no slack at the top of the heap; it also returns the free
    // pages inside the heap and in each arena (glibc 2.8 and later).
    ::malloc_trim(0);
#endif
}

} // namespace corridex
