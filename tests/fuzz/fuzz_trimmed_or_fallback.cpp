#include "fuzz_checks.h"
#include "scanner/macos/output_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string input = fuzz::commandOutput(data, size);
    const std::string_view result = trimmedOrFallback(input, "unknown");
    fuzz::requireTrimmedText(result, "trimmedOrFallback is trimmed, non-empty, valid");
    fuzz::require(result == "unknown" || input.find(result) != std::string::npos,
                  "trimmedOrFallback returns a piece of its input or the fallback");
    return 0;
}
