// The tree's one form for what can fail: a value, or the one-line reason
// there is none ("'x:99999': port out of range", "Permission denied").
#pragma once

#include <string>
#include <variant>

namespace corridex {

struct Reason {
    std::string message;
};

template <typename Value> using ValueOrReason = std::variant<Value, Reason>;

} // namespace corridex
