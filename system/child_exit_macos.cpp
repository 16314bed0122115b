// The Mac: kqueue(2)'s EVFILT_PROC takes the process id as its identifier
// and NOTE_EXIT reports the exit; the kqueue's own descriptor polls readable
// while an event is pending (xnu's kqueue(2) manual page; filt_procattach in
// bsd/kern/kern_event.c sets EV_CLEAR itself and fails with ESRCH for a
// process it cannot find, a zombie among them: that child is polled, and
// reaped at the first try). A kqueue is not inherited by a child.
#include "system/child_exit.h"

#include <sys/event.h>
#include <sys/time.h>

namespace corridex {

Descriptor childExitDescriptor(pid_t child) {
    Descriptor queue(::kqueue());
    if (queue.get() < 0 || !setNonBlockingCloseOnExec(queue.get())) {
        return {};
    }
    struct kevent change {};
    EV_SET(&change, static_cast<uintptr_t>(child), EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
    const timespec none{0, 0};
    if (::kevent(queue.get(), &change, 1, nullptr, 0, &none) != 0) {
        return {};
    }
    return queue;
}

} // namespace corridex
