#include "tunnel/tls/burst_bio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace corridex {
namespace {

#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // the Mac's sockets carry SO_NOSIGPIPE
#endif

constexpr std::size_t firstBurst = std::size_t{16} * 1024 + 512;

struct Burst {
    int fd = -1;
    std::unique_ptr<char[]> bytes; // only while it holds some: an idle connection keeps none
    // A connection's first bursts (the handshake, an answer) take a record's
    // worth; one that fills it is carrying, and reads whole bursts from then
    // on. A thousand connections opened at once each had 256 KiB taken from
    // the heap while their handshakes overlapped, and the pages they touched
    // stayed with the process (18 MB more with them open).
    std::size_t size = firstBurst;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ended = false; // the socket read its end of stream
};

Burst* burstOf(BIO* bio) {
    return static_cast<Burst*>(BIO_get_data(bio));
}

bool retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int readBurst(BIO* bio, char* into, int capacity) {
    BIO_clear_retry_flags(bio);
    Burst& burst = *burstOf(bio);
    if (burst.begin == burst.end) {
        if (burst.ended) {
            return 0;
        }
        if (!burst.bytes) {
            burst.bytes.reset(new (std::nothrow) char[burst.size]);
            if (!burst.bytes) {
                return -1;
            }
        }
        const ssize_t got = ::recv(burst.fd, burst.bytes.get(), burst.size, 0);
        if (got <= 0) {
            burst.bytes.reset();
            burst.ended = got == 0;
            if (got < 0 && retryable(errno)) {
                BIO_set_retry_read(bio);
            }
            return got == 0 ? 0 : -1;
        }
        burst.begin = 0;
        burst.end = static_cast<std::size_t>(got);
        if (burst.end == burst.size) {
            burst.size = burstLimit;
        }
    }
    const std::size_t count =
        std::min(burst.end - burst.begin, static_cast<std::size_t>(capacity > 0 ? capacity : 0));
    std::memcpy(into, burst.bytes.get() + burst.begin, count);
    burst.begin += count;
    if (burst.begin == burst.end) {
        burst.bytes.reset();
    }
    return static_cast<int>(count);
}

int writeBurst(BIO* bio, const char* from, int count) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent =
        ::send(burstOf(bio)->fd, from, static_cast<std::size_t>(count > 0 ? count : 0), sendFlags);
    if (sent < 0 && retryable(errno)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(sent);
}

long controlBurst(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
    const Burst& burst = *burstOf(bio);
    switch (command) {
    case BIO_CTRL_PENDING:
        return static_cast<long>(burst.end - burst.begin);
    case BIO_CTRL_EOF:
        return burst.ended && burst.begin == burst.end ? 1 : 0;
    case BIO_CTRL_FLUSH:
        return 1; // writes go straight to the socket
    default:
        return 0;
    }
}

int createBurst(BIO* bio) {
    auto* burst = new (std::nothrow) Burst;
    if (burst == nullptr) {
        return 0;
    }
    BIO_set_data(bio, burst);
    BIO_set_init(bio, 1);
    return 1;
}

int destroyBurst(BIO* bio) {
    delete burstOf(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* burstMethod() {
    // Made once for the process and kept to its end, as OpenSSL's own are.
    static BIO_METHOD* const method = [] {
        const int index = BIO_get_new_index();
        BIO_METHOD* made =
            index == -1 ? nullptr : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "relay socket");
        if (made != nullptr) {
            BIO_meth_set_read(made, readBurst);
            BIO_meth_set_write(made, writeBurst);
            BIO_meth_set_ctrl(made, controlBurst);
            BIO_meth_set_create(made, createBurst);
            BIO_meth_set_destroy(made, destroyBurst);
        }
        return made;
    }();
    return method;
}

} // namespace

BIO* newBurstBio(int fd) {
    BIO_METHOD* method = burstMethod();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio != nullptr) {
        burstOf(bio)->fd = fd;
    }
    return bio;
}

std::size_t burstBuffered(BIO* bio) {
    return static_cast<std::size_t>(BIO_ctrl_pending(bio));
}

} // namespace corridex
