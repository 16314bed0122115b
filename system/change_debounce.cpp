#include "system/change_debounce.h"

#include <algorithm>

namespace corridex {

void ChangeDebounce::noteChange(Clock::time_point at) {
    if (!first_) {
        first_ = at;
    }
    last_ = at;
}

std::optional<ChangeDebounce::Clock::time_point> ChangeDebounce::due() const {
    if (!first_) {
        return std::nullopt;
    }
    return std::min(last_ + quiet_, *first_ + longest_);
}

bool ChangeDebounce::takeDue(Clock::time_point now) {
    const std::optional<Clock::time_point> at = due();
    if (!at || now < *at) {
        return false;
    }
    first_.reset();
    return true;
}

} // namespace corridex
