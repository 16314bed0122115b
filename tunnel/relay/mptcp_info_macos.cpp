// The Mac gives applications no socket-level MPTCP: nothing to report.
#include "tunnel/relay/mptcp_info.h"

namespace corridex {

std::optional<int> mptcpSubflows(int /*fd*/) {
    return std::nullopt;
}

std::vector<sockaddr_storage> mptcpSubflowSources(int /*fd*/) {
    return {};
}

} // namespace corridex
