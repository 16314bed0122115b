// The Mac: a kqueue with EVFILT_WRITE on the written descriptor, which sets
// EV_EOF when the reader disconnects (kqueue(2); xnu bsd/kern/sys_pipe.c,
// filt_pipe_draincommon). The filter also fires whenever there is room to
// write, so it is added with EV_CLEAR: after each retrieval it wakes again
// only when the pipe's state changes (the reader took what was written, or
// left), never in a loop. The kqueue's own descriptor is readable while an
// event is pending (xnu bsd/kern/kern_event.c, kqueue_select), so it waits
// in poll() beside the others. EVFILT_WRITE is not supported for vnodes: a
// file adds nothing, as it has no reader to lose.
#include "system/reader_watch.h"

#include <sys/event.h>
#include <sys/time.h>

#include <utility>

namespace corridex {

ReaderWatch::ReaderWatch(int written) {
    if (written < 0) {
        return;
    }
    Descriptor queue(::kqueue());
    if (queue.get() < 0 || !setNonBlockingCloseOnExec(queue.get())) {
        return;
    }
    struct kevent change {};
    EV_SET(&change, static_cast<uintptr_t>(written), EVFILT_WRITE, EV_ADD | EV_CLEAR, 0, 0,
           nullptr);
    if (::kevent(queue.get(), &change, 1, nullptr, 0, nullptr) != 0) {
        return; // a file, or a descriptor kqueue cannot watch
    }
    written_ = written;
    queue_ = std::move(queue);
}

pollfd ReaderWatch::waitEntry() const {
    return {queue_.get(), POLLIN, 0};
}

bool ReaderWatch::gone(short revents) {
    if (queue_.get() < 0 || (revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
        return false;
    }
    struct kevent event {};
    const timespec now{0, 0};
    const int got = ::kevent(queue_.get(), nullptr, 0, &event, 1, &now);
    return got > 0 && static_cast<int>(event.ident) == written_ && (event.flags & EV_EOF) != 0;
}

} // namespace corridex
