// Tells a loop with nothing to write that the reader of what it writes has
// gone (a pipe's or a socket's far end closed), so that it ends instead of
// waiting for nobody. Linux's poll() reports POLLERR/POLLHUP on such a
// descriptor unasked; Darwin's reports only what is asked, and asking
// POLLOUT would wake at once and forever, so the Mac watches through a
// kqueue instead (one file per system).
#pragma once

#include "system/descriptor.h"

#include <poll.h>

namespace corridex {

class ReaderWatch {
  public:
    // written: the descriptor written to; -1 for none.
    explicit ReaderWatch(int written);

    // What to poll beside the loop's own descriptors: fd -1 when nothing
    // can tell (no descriptor, or a file, which has no reader to lose).
    [[nodiscard]] pollfd waitEntry() const;

    // After the poll, from that entry's revents: whether the reader has
    // gone. A wake-up that says otherwise is taken, so the next poll waits.
    [[nodiscard]] bool gone(short revents);

  private:
    int written_ = -1;
    Descriptor queue_; // the Mac's kqueue; unused on Linux
};

} // namespace corridex
