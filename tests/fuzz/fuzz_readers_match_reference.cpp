// The one-pass readers give the same answers as their line-by-line forms.
#include "fuzz_checks.h"
#include "reference_readers.h"
#include "scanner/macos/output_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string input = fuzz::commandOutput(data, size);
    fuzz::require(activeInterfaceNames(input) == reference::activeInterfaceNames(input),
                  "activeInterfaceNames matches the reference");
    fuzz::require(compactDNS(input) == reference::compactDNS(input),
                  "compactDNS matches the reference");
    for (const std::string_view prefix : {"interface:", "inet ", "a", " "}) {
        fuzz::require(firstMatch(input, prefix) == reference::firstMatch(input, prefix),
                      "firstMatch matches the reference");
    }
    return 0;
}
