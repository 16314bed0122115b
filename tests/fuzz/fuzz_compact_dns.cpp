#include "fuzz_checks.h"
#include "scanner/macos/output_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string input = fuzz::commandOutput(data, size);
    const std::string detail = compactDNS(input);
    fuzz::requireTrimmedText(detail, "the DNS detail is trimmed, non-empty, valid");
    fuzz::require(text::splitLines(detail).size() <= 18, "the DNS detail has at most 18 lines");
    return 0;
}
