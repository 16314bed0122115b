#include "fuzz_checks.h"
#include "scanner/linux/linux_collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string input = fuzz::commandOutput(data, size);
    for (const std::string& line : nameserverLines(input)) {
        fuzz::require(line.starts_with("nameserver ") && line.size() > 11,
                      "each resolver line is \"nameserver ADDRESS\"");
        fuzz::require(line.substr(11).find_first_of(" \t\n#;") == std::string::npos,
                      "the address is one word");
        fuzz::require(text::isValidUtf8(line), "each resolver line is valid UTF-8");
    }
    return 0;
}
