// What the kernel says about one MPTCP connection (getsockopt SOL_MPTCP,
// Linux 5.16 and later): its subflows, and from which local address each
// leaves. Elsewhere, and for a connection that fell back to TCP, nothing.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <vector>

namespace corridex {

// The connection's subflows, the first included (MPTCP_INFO).
std::optional<int> mptcpSubflows(int fd);

// Each subflow's local address (MPTCP_SUBFLOW_ADDRS).
std::vector<sockaddr_storage> mptcpSubflowSources(int fd);

} // namespace corridex
