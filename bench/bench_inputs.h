// Large, realistic inputs for the benchmarks: recorded macOS output repeated
// to a given size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corridex::bench {

// The text repeated whole until it holds at least size bytes.
std::string repeatedTo(const std::string& text, std::size_t size);

// Text of about size bytes in which the lines the reader looks for come only
// at the very end: the fixture's other lines repeated, then the fixture.
std::string markersLast(const std::string& fixture, const std::vector<std::string>& markers,
                        std::size_t size);

} // namespace corridex::bench
