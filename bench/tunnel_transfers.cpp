#include "bench/tunnel_transfers.h"

#include "tests/support/loopback_server.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace corridex::bench {
namespace {

// A wait past the socket's time limit is tried again until stopped.
bool timedOut(ssize_t result, const std::atomic<bool>& stop) {
    return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stop;
}

bool sendAll(int fd, const unsigned char* data, std::size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (timedOut(sent, stop)) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, unsigned char* data, std::size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (timedOut(got, stop)) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

TunnelTransfers::TunnelTransfers(int count, const std::string& listening, std::uint16_t echoPort) {
    const auto proxyPort =
        static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
    for (int i = 0; i < count; ++i) {
        // One transfer at a time on each: one that ends is started again.
        threads_.emplace_back([this, proxyPort, echoPort] {
            while (!stop_) {
                run(proxyPort, echoPort);
            }
        });
    }
}

TunnelTransfers::~TunnelTransfers() {
    stop_ = true;
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void TunnelTransfers::run(std::uint16_t proxyPort, std::uint16_t echoPort) {
    // Never blocked for good once stopped: a second's limit on each wait.
    const Descriptor client = testing::connectToLoopback(proxyPort, 1);
    if (client.get() < 0) {
        ++failed_;
        return;
    }
    const unsigned char request[] = {5,
                                     1,
                                     0,
                                     5,
                                     1,
                                     0,
                                     1,
                                     127,
                                     0,
                                     0,
                                     1,
                                     static_cast<unsigned char>(echoPort >> 8),
                                     static_cast<unsigned char>(echoPort & 0xff)};
    std::array<unsigned char, 12> reply{};
    if (!sendAll(client.get(), request, sizeof request, stop_) ||
        !receiveAll(client.get(), reply.data(), reply.size(), stop_) || reply[3] != 0) {
        ++failed_;
        return;
    }
    static std::array<unsigned char, std::size_t{64} * 1024> out{};
    std::array<unsigned char, std::size_t{64} * 1024> back{};
    while (!stop_) {
        if (!sendAll(client.get(), out.data(), out.size(), stop_) ||
            !receiveAll(client.get(), back.data(), back.size(), stop_)) {
            if (!stop_) {
                ++failed_;
            }
            return;
        }
        carried_ += back.size();
    }
}

} // namespace corridex::bench
