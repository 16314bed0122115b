// Linux: poll(2) reports POLLERR on a pipe's write end once its reader has
// closed, and POLLHUP on a socket whose peer has, even with no events asked
// (poll(2): "ignored in events"); nothing asked, nothing else wakes.
#include "system/reader_watch.h"

namespace corridex {

ReaderWatch::ReaderWatch(int written) : written_(written) {}

pollfd ReaderWatch::waitEntry() const {
    return {written_, 0, 0};
}

bool ReaderWatch::gone(short revents) {
    return (revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace corridex
