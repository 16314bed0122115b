// Any bytes decode to valid UTF-8, and valid UTF-8 comes back unchanged.
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string decoded = text::decodeUtf8Lossy(bytes);
    fuzz::require(text::isValidUtf8(decoded), "decoded output is valid UTF-8");
    fuzz::require(!text::isValidUtf8(bytes) || decoded == bytes, "valid input is unchanged");
    fuzz::require(decoded.size() >= bytes.size(), "nothing is dropped");
    return 0;
}
