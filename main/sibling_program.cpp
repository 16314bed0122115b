#include "main/sibling_program.h"

#include "system/own_executable.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corridex {

int execSiblingProgram(const char* name, char** argv) {
    const ValueOrReason<std::string> sibling = besideOwnExecutable(name);
    if (const auto* reason = std::get_if<Reason>(&sibling)) {
        std::fprintf(stderr, "corridex: cannot find %s: %s\n", name, reason->message.c_str());
        return 1;
    }
    const auto& path = std::get<std::string>(sibling);
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "corridex: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}

} // namespace corridex
