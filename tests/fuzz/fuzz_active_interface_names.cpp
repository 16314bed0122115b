#include "fuzz_checks.h"
#include "scanner/macos/output_readers.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string input = fuzz::commandOutput(data, size);
    const std::vector<std::string> names = activeInterfaceNames(input);
    fuzz::require(std::is_sorted(names.begin(), names.end(),
                                 [](const std::string& a, const std::string& b) {
                                     return text::canonicalComposition(a) <
                                            text::canonicalComposition(b);
                                 }),
                  "active names are sorted");
    for (const std::string& name : names) {
        fuzz::require(text::isValidUtf8(name), "active names are valid UTF-8");
        fuzz::require(name.find(':') == std::string::npos, "a name ends before the first colon");
        fuzz::require(input.find(name + ":") != std::string::npos,
                      "each name stands in the input before a colon");
    }
    return 0;
}
