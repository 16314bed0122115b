#include "system/own_executable.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace corridex {

ValueOrReason<std::string> ownExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length < 0) {
        return Reason{std::string("/proc/self/exe: ") + std::strerror(errno)};
    }
    if (static_cast<size_t>(length) == sizeof path) {
        return Reason{"/proc/self/exe: the path is too long"};
    }
    return std::string(path, static_cast<size_t>(length));
}

} // namespace corridex
