#include "system/core_dumps.h"

#include <sys/resource.h>

namespace corridex {

// The Mac writes a core file only up to RLIMIT_CORE (core(5)); at 0 none.
bool keepOutOfCoreDumps() {
    const struct rlimit none {};
    return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

} // namespace corridex
