#include "system/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corridex {
namespace {

bool occupyIfClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

} // namespace

StandardDescriptors occupyClosedStandardDescriptors() {
    // In order, so that each open takes the lowest free number: its own.
    StandardDescriptors closed;
    closed.inputClosed = occupyIfClosed(STDIN_FILENO);
    closed.outputClosed = occupyIfClosed(STDOUT_FILENO);
    closed.errorClosed = occupyIfClosed(STDERR_FILENO);
    return closed;
}

} // namespace corridex
