// The descriptors one turn of the loop waits on, each with its owner, and
// after the wait each ready one's poll events handed to its owner, so that
// no owner needs to poll its descriptor again.
#pragma once

#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <variant>
#include <vector>

namespace corridex {

// Owner: a std::variant of the owners' kinds.
template <typename Owner> class PollList {
  public:
    void clear() {
        fds_.clear();
        owners_.clear();
    }
    // Nothing for a closed descriptor or no events.
    void watch(int fd, short events, Owner owner) {
        if (fd >= 0 && events != 0) {
            fds_.push_back({fd, events, 0});
            owners_.push_back(owner);
        }
    }
    // Waits at most timeoutMs; false when the wait itself failed (errno
    // says why), a signal's interruption aside.
    bool wait(int timeoutMs) {
        return ::poll(fds_.data(), fds_.size(), timeoutMs) >= 0 || errno == EINTR;
    }
    // handle(owner, revents) for each ready descriptor, in the order
    // watched, with the owner's alternative of the variant, until handle
    // returns false; false then.
    template <typename Handle> bool handOut(Handle&& handle) const {
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            const short revents = fds_[i].revents;
            if (revents != 0 &&
                !std::visit([&](const auto& owner) { return handle(owner, revents); },
                            owners_[i])) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<pollfd> fds_;
    std::vector<Owner> owners_;
};

} // namespace corridex
