#include "fuzz_checks.h"
#include "scanner/macos/output_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string input = fuzz::commandOutput(data, size);
    const auto match = firstMatch(input, "interface:");
    if (match) {
        fuzz::require(text::trim(*match, text::TrimSet::whitespace) == *match,
                      "firstMatch is trimmed of whitespace");
        fuzz::require(text::isValidUtf8(*match), "firstMatch is valid UTF-8");
        fuzz::require(input.find("interface:") != std::string::npos,
                      "firstMatch finds only lines with the prefix");
    }
    return 0;
}
