// Not a target of the program's code: it crashes on purpose on an input
// that starts with "crash", so that scripts/fuzz.sh shows it fails on a
// finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 5 && std::memcmp(data, "crash", 5) == 0) {
        std::abort();
    }
    return 0;
}
