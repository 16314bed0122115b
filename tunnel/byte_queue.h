// Bytes read from one side of a tunnelled connection and not yet written to
// the other: appended at the back, taken from the front, bounded by whoever
// fills it. A reader can fill its back in place (room, then commit), so
// that bytes are not copied through a buffer of their own on the way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace corridex {

class ByteQueue {
  public:
    [[nodiscard]] std::size_t size() const { return back_ - front_; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::string_view view() const { return {bytes_.get() + front_, size()}; }
    void append(std::string_view more) {
        if (!more.empty()) {
            std::memcpy(room(more.size()), more.data(), more.size());
            commit(more.size());
        }
    }
    // Space for count more bytes at the back, to be filled and then
    // committed (no more than count); valid until the next change.
    char* room(std::size_t count) {
        if (capacity_ - back_ < count) {
            make(count);
        }
        return bytes_.get() + back_;
    }
    void commit(std::size_t count) { back_ += count; }
    void consume(std::size_t count) {
        front_ += count;
        if (front_ == back_) {
            front_ = back_ = 0;
        }
    }
    void clear() { front_ = back_ = 0; }
    // Gives its storage back when it holds nothing: a read that found
    // nothing leaves no room behind, so an idle connection keeps none.
    void releaseIfEmpty() {
        if (empty()) {
            bytes_.reset();
            capacity_ = front_ = back_ = 0;
        }
    }
    [[nodiscard]] std::size_t storage() const { return capacity_; }
    // Empties it through wipe (given the storage and its size), for bytes
    // that held a secret, and gives the storage back: a request is sent once.
    template <typename Wipe> void clear(Wipe wipe) {
        if (bytes_) {
            wipe(bytes_.get(), capacity_);
        }
        clear();
        releaseIfEmpty();
    }

  private:
    // What is left moves to the front when that makes the room, which is
    // then at least as large as what moves; otherwise the storage grows.
    void make(std::size_t count) {
        const std::size_t held = size();
        if (capacity_ - held >= count && front_ >= held) {
            std::memmove(bytes_.get(), bytes_.get() + front_, held);
        } else {
            const std::size_t capacity = std::max({capacity_ * 2, held + count, std::size_t{4096}});
            std::unique_ptr<char[]> grown(new char[capacity]);
            if (held != 0) {
                std::memcpy(grown.get(), bytes_.get() + front_, held);
            }
            bytes_ = std::move(grown);
            capacity_ = capacity;
        }
        front_ = 0;
        back_ = held;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t front_ = 0;
    std::size_t back_ = 0;
};

} // namespace corridex
