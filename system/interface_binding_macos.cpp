// IP_BOUND_IF and IPV6_BOUND_IF take the interface's index
// (<netinet/in.h>; if_nametoindex(3)).
#include "system/interface_binding.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corridex {

std::string bindToInterface(int fd, int family, const std::string& interface) {
    const unsigned int index = ::if_nametoindex(interface.c_str());
    if (index == 0) {
        return std::strerror(errno);
    }
    const int level = family == AF_INET6 ? IPPROTO_IPV6 : IPPROTO_IP;
    const int option = family == AF_INET6 ? IPV6_BOUND_IF : IP_BOUND_IF;
    if (::setsockopt(fd, level, option, &index, sizeof index) != 0) {
        return std::strerror(errno);
    }
    return {};
}

} // namespace corridex
