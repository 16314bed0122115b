#include "system/own_executable.h"

namespace corridex {

ValueOrReason<std::string> besideOwnExecutable(const std::string& relative) {
    ValueOrReason<std::string> own = ownExecutable();
    if (const auto* path = std::get_if<std::string>(&own)) {
        return path->substr(0, path->rfind('/') + 1) + relative;
    }
    return own;
}

} // namespace corridex
