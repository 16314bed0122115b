#include "system/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace corridex {

bool keepOutOfCoreDumps() {
    const struct rlimit none {};
    const bool noCoreFile = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && noCoreFile;
}

} // namespace corridex
