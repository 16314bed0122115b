// The kernel's MPTCP path manager endpoints (ip-mptcp(8)), through the
// command runner: one "subflow" endpoint per usable uplink address, marked
// "backup" while the uplink is poor, and only the endpoints added here
// removed again. Without CAP_NET_ADMIN the endpoints stay as configured.
#pragma once

#include "scanner/command_runner.h"
#include "tunnel/events/tunnel_event.h"
#include "tunnel/uplinks/endpoint_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace corridex {

struct MptcpEndpoint {
    std::string address;
    int id = 0;
    std::vector<std::string> flags; // "subflow", "signal", "backup", "fullmesh"
    std::string interface;
};

// The lines of "ip mptcp endpoint show": "10.0.1.1 id 1 subflow dev up0".
std::vector<MptcpEndpoint> parseMptcpEndpoints(std::string_view text);

// "10.0.1.1 id 1 subflow backup dev up0", as the report names one.
std::string endpointText(const MptcpEndpoint& endpoint);

struct EndpointUplink {
    std::string interface;
    std::string address; // its IPv4 or IPv6 address, as ip takes it
    bool backup = false; // its role: the endpoint is added marked backup
};

class MptcpEndpoints {
  public:
    // The endpoints added are kept in record while they stay.
    MptcpEndpoints(CommandRunner runner, std::string ipPath,
                   EndpointRecord record = EndpointRecord({}));

    // First removes what runs that did not end left (each said so), then
    // adds a subflow endpoint for each uplink whose address has none; what
    // was done, or why not, as events.
    std::vector<TunnelEvent> setUp(const std::vector<EndpointUplink>& uplinks);
    // Marks an endpoint added here as backup or not.
    std::vector<TunnelEvent> markBackup(const std::string& interface, bool backup);
    // Removes every endpoint added here.
    std::vector<TunnelEvent> removeAdded();
    [[nodiscard]] std::vector<MptcpEndpoint> configured() const;

  private:
    CommandOutput ip(const std::vector<std::string>& arguments) const;
    std::vector<TunnelEvent> removeLeftOver();
    void record() const;

    CommandRunner runner_;
    std::string ipPath_;
    std::vector<MptcpEndpoint> added_;
    EndpointRecord record_;
};

// The ip command of this system, or empty when there is none.
std::string ipCommandPath();

} // namespace corridex
