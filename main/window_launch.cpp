#include "main/window_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corridex {

ValueOrReason<std::string> besideOwnExecutable(const std::string& name) {
    ValueOrReason<std::string> own = ownExecutable();
    if (const auto* path = std::get_if<std::string>(&own)) {
        return path->substr(0, path->rfind('/') + 1) + name;
    }
    return own;
}

int execWindowProgram(char** argv) {
    const ValueOrReason<std::string> window = besideOwnExecutable(windowProgramName);
    if (const auto* reason = std::get_if<Reason>(&window)) {
        std::fprintf(stderr, "corridex: cannot find the window program: %s\n",
                     reason->message.c_str());
        return 1;
    }
    const std::string& path = std::get<std::string>(window);
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "corridex: cannot start the window program %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
}

} // namespace corridex
