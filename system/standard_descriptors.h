// Standard input, output and error as the program was started with them.
// A closed one must not be left free: the first descriptor the program opens
// (a routing socket, a pipe) would take its number, and a report written to
// "standard output" would go into that.
#pragma once

namespace corridex {

struct StandardDescriptors {
    bool inputClosed = false;
    bool outputClosed = false;
    bool errorClosed = false;
};

// Opens /dev/null on each of 0, 1 and 2 that is closed; says which were.
StandardDescriptors occupyClosedStandardDescriptors();

} // namespace corridex
