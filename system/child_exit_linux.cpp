// Linux: a pidfd (pidfd_open(2), Linux 5.3) polls readable once the process
// has exited; it is close-on-exec from the start. Called through syscall(2):
// glibc 2.36's <sys/pidfd.h> declares it without C linkage for C++.
#include "system/child_exit.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace corridex {

Descriptor childExitDescriptor(pid_t child) {
#if defined(SYS_pidfd_open)
    return Descriptor(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
#else
    (void)child;
    return {};
#endif
}

} // namespace corridex
