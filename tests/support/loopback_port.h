// A TCP port on 127.0.0.1 held by the test's own socket: listening, so that
// connects to it succeed, or only bound, so that they are refused at once.
// Probes in tests go here and nowhere else.
#pragma once

#include "system/descriptor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corridex::testing {

// The loopback interface's name as the system has it ("lo" on Linux, "lo0"
// on the Mac), for probes bound to it; empty when there is none.
inline std::string loopbackInterface() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    std::string name;
    for (const ifaddrs* entry = list; entry != nullptr && name.empty(); entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0 && entry->ifa_name != nullptr) {
            name = entry->ifa_name;
        }
    }
    ::freeifaddrs(list);
    return name;
}

// What this system says of an interface name it does not have: Linux's
// if_nametoindex and SO_BINDTODEVICE say ENODEV, the Mac's if_nametoindex
// (which its binding asks first) ENXIO.
inline std::string missingInterfaceText(const char* name) {
    errno = 0;
    if (::if_nametoindex(name) != 0) {
        return std::string(name) + " exists here";
    }
    return std::strerror(errno);
}

class LoopbackPort {
  public:
    enum class Mode { listening, refusing };

    explicit LoopbackPort(Mode mode) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ok_ = socket_.get() >= 0 &&
              ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              (mode == Mode::refusing || ::listen(socket_.get(), 64) == 0) &&
              ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
        target_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }

    [[nodiscard]] bool ok() const { return ok_; }
    // "127.0.0.1:PORT"
    [[nodiscard]] const std::string& target() const { return target_; }
    // From now on connects are refused.
    void close() { socket_.reset(); }
    // How many connections have reached the listener (accepted and closed
    // here), without waiting.
    int acceptWaiting() {
        const int flags = ::fcntl(socket_.get(), F_GETFL);
        ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
        int count = 0;
        while (true) {
            const Descriptor connection(::accept(socket_.get(), nullptr, nullptr));
            if (connection.get() < 0) {
                return count;
            }
            ++count;
        }
    }

  private:
    Descriptor socket_;
    bool ok_ = false;
    std::string target_;
};

} // namespace corridex::testing
