// SO_BINDTODEVICE (socket(7)); no privilege is needed since Linux 5.7 for a
// socket that is not yet bound.
#include "system/interface_binding.h"

#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corridex {

std::string bindToInterface(int fd, int /*family*/, const std::string& interface) {
    if (interface.empty() || interface.size() >= IFNAMSIZ) {
        return "No such device";
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                     static_cast<socklen_t>(interface.size())) != 0) {
        return std::strerror(errno);
    }
    return {};
}

} // namespace corridex
