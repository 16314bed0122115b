// A pipe whose ends are close-on-exec and above the three standard
// descriptors: with standard output closed, pipe() would hand out 1, and a
// report would then be written into the pipe; a child's dup2 onto 1 and 2
// never meets an end that sits there either.
#pragma once

#include "system/descriptor.h"

#include <optional>

namespace corridex {

struct Pipe {
    Descriptor readEnd;
    Descriptor writeEnd;
};

enum class PipeBlocking {
    readEndOnly, // only the reading end is non-blocking
    neither,     // both ends are non-blocking
};

// The pipe, or nothing (errno says why).
std::optional<Pipe> openPipe(PipeBlocking blocking);

} // namespace corridex
