#include "tunnel/uplinks/mptcp_endpoints.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace corridex {
namespace {

bool succeeded(const CommandOutput& output) {
    return output.outcome().exitStatus == 0;
}

std::string oneLine(std::string_view text) {
    std::string line(text.substr(0, text.find('\n')));
    return line.empty() ? std::string("no output") : line;
}

} // namespace

std::vector<MptcpEndpoint> parseMptcpEndpoints(std::string_view text) {
    std::vector<MptcpEndpoint> endpoints;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line) && endpoints.size() < 256) {
        std::istringstream words(line);
        MptcpEndpoint endpoint;
        std::string word;
        if (!(words >> endpoint.address)) {
            continue;
        }
        bool hasId = false;
        while (words >> word) {
            if (word == "id" && words >> word) {
                const auto [end, error] =
                    std::from_chars(word.data(), word.data() + word.size(), endpoint.id);
                hasId = error == std::errc() && end == word.data() + word.size();
            } else if (word == "dev" && words >> word) {
                endpoint.interface = word;
            } else if (word == "port" && words >> word) {
                // a signal endpoint's port: not used here
            } else {
                endpoint.flags.push_back(word);
            }
        }
        if (hasId) {
            endpoints.push_back(std::move(endpoint));
        }
    }
    return endpoints;
}

std::string endpointText(const MptcpEndpoint& endpoint) {
    std::string text = endpoint.address + " id " + std::to_string(endpoint.id);
    for (const std::string& flag : endpoint.flags) {
        text += " " + flag;
    }
    return endpoint.interface.empty() ? text : text + " dev " + endpoint.interface;
}

MptcpEndpoints::MptcpEndpoints(CommandRunner runner, std::string ipPath, EndpointRecord record)
    : runner_(std::move(runner)), ipPath_(std::move(ipPath)), record_(std::move(record)) {}

void MptcpEndpoints::record() const {
    std::string lines;
    for (const MptcpEndpoint& endpoint : added_) {
        lines += endpointText(endpoint) + "\n";
    }
    record_.write(lines);
}

// Only what is still there as it was recorded (same address, same id):
// another may have been made since with that id.
std::vector<TunnelEvent> MptcpEndpoints::removeLeftOver() {
    std::vector<TunnelEvent> events;
    const auto left = parseMptcpEndpoints(record_.takeLeftOver());
    if (left.empty()) {
        return events;
    }
    const auto existing = configured();
    for (const MptcpEndpoint& endpoint : left) {
        if (std::none_of(existing.begin(), existing.end(), [&](const MptcpEndpoint& e) {
                return e.address == endpoint.address && e.id == endpoint.id;
            })) {
            continue;
        }
        const CommandOutput removed = ip({"delete", "id", std::to_string(endpoint.id)});
        const std::string why = " (left by a run that ended without removing it)";
        events.push_back(
            {succeeded(removed) ? TunnelEventKind::endpointRemoved
                                : TunnelEventKind::endpointNotRemoved,
             endpoint.interface,
             (succeeded(removed) ? endpointText(endpoint) : oneLine(removed.text())) + why});
    }
    return events;
}

CommandOutput MptcpEndpoints::ip(const std::vector<std::string>& arguments) const {
    std::vector<std::string> full{"mptcp", "endpoint"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    return runner_(ipPath_, full);
}

std::vector<MptcpEndpoint> MptcpEndpoints::configured() const {
    const CommandOutput shown = ip({"show"});
    return succeeded(shown) ? parseMptcpEndpoints(shown.text()) : std::vector<MptcpEndpoint>{};
}

std::vector<TunnelEvent> MptcpEndpoints::setUp(const std::vector<EndpointUplink>& uplinks) {
    std::vector<TunnelEvent> events = removeLeftOver();
    std::string refusal;
    for (const EndpointUplink& uplink : uplinks) {
        const auto existing = configured();
        if (std::any_of(existing.begin(), existing.end(),
                        [&](const MptcpEndpoint& e) { return e.address == uplink.address; })) {
            continue;
        }
        std::vector<std::string> adding{"add", uplink.address, "dev", uplink.interface, "subflow"};
        if (uplink.backup) {
            adding.emplace_back("backup");
        }
        const CommandOutput added = ip(adding);
        if (!succeeded(added)) {
            refusal = oneLine(added.text());
            break;
        }
        for (const MptcpEndpoint& endpoint : configured()) {
            if (endpoint.address == uplink.address) {
                added_.push_back(endpoint);
                record();
                events.push_back(
                    {TunnelEventKind::endpointAdded, uplink.interface, endpointText(endpoint)});
            }
        }
    }
    if (!refusal.empty() || added_.empty()) {
        std::string listed;
        for (const MptcpEndpoint& endpoint : configured()) {
            listed += (listed.empty() ? "" : "; ") + endpointText(endpoint);
        }
        events.push_back(
            {TunnelEventKind::endpointsAsConfigured,
             {},
             (refusal.empty() ? std::string() : "cannot add endpoints (" + refusal + "): ") +
                 (listed.empty() ? std::string("none") : listed)});
    }
    return events;
}

std::vector<TunnelEvent> MptcpEndpoints::markBackup(const std::string& interface, bool backup) {
    for (MptcpEndpoint& endpoint : added_) {
        if (endpoint.interface != interface) {
            continue;
        }
        const CommandOutput changed =
            ip({"change", "id", std::to_string(endpoint.id), backup ? "backup" : "nobackup"});
        if (!succeeded(changed)) {
            return {{TunnelEventKind::endpointUnchanged, interface, oneLine(changed.text())}};
        }
        auto& flags = endpoint.flags;
        flags.erase(std::remove(flags.begin(), flags.end(), "backup"), flags.end());
        if (backup) {
            flags.emplace_back("backup");
        }
        return {{backup ? TunnelEventKind::endpointBackup : TunnelEventKind::endpointInUse,
                 interface, endpointText(endpoint)}};
    }
    return {};
}

std::vector<TunnelEvent> MptcpEndpoints::removeAdded() {
    std::vector<TunnelEvent> events;
    std::vector<MptcpEndpoint> stayed; // recorded still, for the next run to try
    for (const MptcpEndpoint& endpoint : added_) {
        const CommandOutput removed = ip({"delete", "id", std::to_string(endpoint.id)});
        if (!succeeded(removed)) {
            stayed.push_back(endpoint);
        }
        events.push_back({succeeded(removed) ? TunnelEventKind::endpointRemoved
                                             : TunnelEventKind::endpointNotRemoved,
                          endpoint.interface,
                          succeeded(removed) ? endpointText(endpoint) : oneLine(removed.text())});
    }
    added_ = std::move(stayed);
    record();
    added_.clear();
    return events;
}

std::string ipCommandPath() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

} // namespace corridex
