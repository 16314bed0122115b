// The client file a relay's owner hands over (app/relay_client_file.h): any
// bytes read without crashing, and what is taken from them bounded.
#include "app/relay_client_file.h"
#include "fuzz_checks.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const auto read =
        readRelayClientFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto* file = std::get_if<RelayClientFile>(&read)) {
        fuzz::require(size <= maxRelayClientFile, "a bounded file");
        fuzz::require(!file->relay.empty() && file->relay.size() <= 300, "a bounded address");
        fuzz::require(!file->user.empty() && file->user.size() <= 255, "a bounded user");
        fuzz::require(file->ca == "system" ||
                          file->ca.find("-----BEGIN CERTIFICATE-----") != std::string::npos,
                      "a PEM certificate or the system's store");
    }
    return 0;
}
