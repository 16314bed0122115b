// Rates and amounts as people read them, the same in the menu bar, the
// window and the test through the relay.
#pragma once

#include <cstdint>
#include <string>

namespace corridex {

// "4.6 MB/s", "820 kB/s", "12.5 kB/s", "0 B/s": decimal units, three
// figures at most.
std::string rateText(double bytesPerSecond);
// "1.2 GB", "40.0 MB", "512 B": the same units for amounts.
std::string byteText(std::uint64_t bytes);

} // namespace corridex
