#include "system/pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace corridex {
namespace {

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

std::optional<Pipe> openPipe(PipeBlocking blocking) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return std::nullopt;
    }
    const Descriptor rawRead(fds[0]);
    const Descriptor rawWrite(fds[1]);
    Pipe pipe{Descriptor(::fcntl(fds[0], F_DUPFD_CLOEXEC, 3)),
              Descriptor(::fcntl(fds[1], F_DUPFD_CLOEXEC, 3))};
    if (pipe.readEnd.get() < 0 || pipe.writeEnd.get() < 0 || !setNonBlocking(pipe.readEnd.get()) ||
        (blocking == PipeBlocking::neither && !setNonBlocking(pipe.writeEnd.get()))) {
        return std::nullopt;
    }
    return pipe;
}

} // namespace corridex
