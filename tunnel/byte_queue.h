// Bytes read from one side of a tunnelled connection and not yet written to
// the other: appended at the back, taken from the front, bounded by whoever
// fills it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corridex {

class ByteQueue {
  public:
    [[nodiscard]] std::size_t size() const { return bytes_.size() - front_; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string_view view() const { return std::string_view(bytes_).substr(front_); }
    void append(std::string_view more) { bytes_.append(more); }
    void consume(std::size_t count) {
        front_ += count;
        if (front_ == bytes_.size()) {
            bytes_.clear();
            front_ = 0;
        } else if (front_ > bytes_.size() / 2) {
            bytes_.erase(0, front_);
            front_ = 0;
        }
    }
    void clear() {
        bytes_.clear();
        front_ = 0;
    }
    // Empties it through wipe (given the storage), for bytes that held a secret.
    template <typename Wipe> void clear(Wipe wipe) {
        wipe(bytes_);
        front_ = 0;
    }

  private:
    std::string bytes_;
    std::size_t front_ = 0;
};

} // namespace corridex
