// What a relay answers, or what ip(8) prints about MPTCP endpoints: read
// without crashing, and what is kept is bounded and printable.
#include "fuzz_checks.h"
#include "tunnel/local/http_head.h"
#include "tunnel/uplinks/mptcp_endpoints.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const HttpHeadParse head = findHttpHead(bytes);
    fuzz::require(head.consumed <= std::min(bytes.size(), maxHttpHead),
                  "the head is within the bound");
    if (head.state == HttpHeadParse::State::done) {
        if (const auto answer =
                parseRelayAnswer(std::string_view(bytes).substr(0, head.consumed))) {
            fuzz::require(answer->status >= 100 && answer->status <= 999, "a three-digit status");
            fuzz::require(answer->reason.size() <= 80, "a short reason");
            for (const char c : answer->reason) {
                fuzz::require(c >= ' ' && c <= '~', "a printable reason");
            }
        }
    }
    const auto endpoints = parseMptcpEndpoints(fuzz::commandOutput(data, size));
    fuzz::require(endpoints.size() <= 256, "a bounded table");
    return 0;
}
