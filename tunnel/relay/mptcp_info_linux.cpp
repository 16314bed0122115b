// SOL_MPTCP options of linux/mptcp.h: MPTCP_INFO (struct mptcp_info) and
// MPTCP_SUBFLOW_ADDRS (struct mptcp_subflow_data, then one struct
// mptcp_subflow_addrs per subflow), from Documentation/networking/mptcp.rst.
#include "tunnel/relay/mptcp_info.h"

#include <linux/mptcp.h>

#include <algorithm>
#include <cstring>

#ifndef SOL_MPTCP
#define SOL_MPTCP 284
#endif

namespace corridex {

std::optional<int> mptcpSubflows(int fd) {
    mptcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, SOL_MPTCP, MPTCP_INFO, &info, &length) != 0 ||
        (info.mptcpi_flags & MPTCP_INFO_FLAG_FALLBACK) != 0) {
        return std::nullopt;
    }
    // mptcpi_subflows counts the subflows added to the first.
    return static_cast<int>(info.mptcpi_subflows) + 1;
}

std::vector<sockaddr_storage> mptcpSubflowSources(int fd) {
    constexpr unsigned most = 16;
    struct {
        mptcp_subflow_data header;
        mptcp_subflow_addrs addresses[most];
    } data{};
    data.header.size_subflow_data = sizeof data.header;
    data.header.size_user = sizeof(mptcp_subflow_addrs);
    socklen_t length = sizeof data;
    if (::getsockopt(fd, SOL_MPTCP, MPTCP_SUBFLOW_ADDRS, &data, &length) != 0) {
        return {};
    }
    std::vector<sockaddr_storage> sources;
    const unsigned count = std::min(data.header.num_subflows, most);
    for (unsigned i = 0; i < count; ++i) {
        sockaddr_storage source{};
        std::memcpy(&source, &data.addresses[i].ss_local, sizeof data.addresses[i].ss_local);
        sources.push_back(source);
    }
    return sources;
}

} // namespace corridex
