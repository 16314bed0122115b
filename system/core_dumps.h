// A process that holds a secret keeps it out of core files: no core file at
// all (RLIMIT_CORE 0, which core(5) on both systems honours), and on Linux
// not dumpable either (PR_SET_DUMPABLE 0), which also covers a core handler
// behind a pipe and keeps other processes of the same user from attaching
// to it or reading its /proc files.
#pragma once

namespace corridex {

// True when every step took.
bool keepOutOfCoreDumps();

} // namespace corridex
