#include "system/own_executable.h"

#include <mach-o/dyld.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corridex {

// _NSGetExecutablePath gives the path the process was started by, which may
// pass through symbolic links; realpath resolves them, as /proc/self/exe is.
ValueOrReason<std::string> ownExecutable() {
    uint32_t size = PATH_MAX;
    std::vector<char> started(size);
    if (_NSGetExecutablePath(started.data(), &size) != 0) {
        started.resize(size); // size is now what it needs
        if (_NSGetExecutablePath(started.data(), &size) != 0) {
            return Reason{"_NSGetExecutablePath failed"};
        }
    }
    char resolved[PATH_MAX];
    if (::realpath(started.data(), resolved) == nullptr) {
        return Reason{std::string(started.data()) + ": " + std::strerror(errno)};
    }
    return std::string(resolved);
}

} // namespace corridex
