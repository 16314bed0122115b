// Memory freed by the program given back to the system: an allocator keeps
// what was freed for later use, and the holes that many connections' buffers
// leave can keep tens of megabytes resident long after they are gone.
#pragma once

namespace corridex {

// Asks the allocator to return its free memory (glibc's malloc_trim(3));
// nothing where the C library has no such call.
void releaseFreedMemory();

} // namespace corridex
