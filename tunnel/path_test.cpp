#include "tunnel/path_test.h"

#include "system/socket_address.h"
#include "system/timed_connect.h"
#include "system/wait_for.h"
#include "tunnel/relay/mptcp_info.h"
#include "tunnel/relay/tls_client.h"
#include "tunnel/tunnel_addresses.h"
#include "tunnel/uplinks/mptcp_endpoints.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace corridex {
namespace {

using Clock = std::chrono::steady_clock;
using Transfers = std::vector<std::unique_ptr<RelayTransfer>>;

// Connections a step of many makes per uplink.
constexpr int connectionsPerUplink = 4;
// Kept for what is not measured after the checks: ip(8)'s endpoints.
constexpr std::chrono::milliseconds unmeasured{1'000};
constexpr std::chrono::milliseconds connectLimit{1'000};
constexpr int roundTripTries = 3;

// Advances every transfer until each has finished, until passes or the test
// is cancelled.
void drive(Transfers& transfers, Clock::time_point until, const Cancellation& cancel) {
    std::vector<pollfd> fds;
    std::vector<RelayTransfer*> polled;
    while (!cancel.cancelled() && Clock::now() < until) {
        fds.clear();
        polled.clear();
        bool held = false;
        for (const auto& transfer : transfers) {
            if (!transfer->finished() && transfer->descriptor() >= 0) {
                fds.push_back({transfer->descriptor(), transfer->events(), 0});
                polled.push_back(transfer.get());
                held = held || transfer->hasPending();
            }
        }
        if (fds.empty()) {
            return;
        }
        // Records TLS read ahead are not the socket's to signal: with any
        // held, the others are only looked at, not waited for.
        if (held) {
            if (::poll(fds.data(), fds.size(), 0) < 0 && errno != EINTR) {
                return;
            }
        } else if (waitForAny(fds, until, &cancel).ending != Waited::Ending::ready) {
            return;
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const bool pending = polled[i]->hasPending();
            if (fds[i].revents != 0 || pending) {
                polled[i]->advance(static_cast<short>(fds[i].revents | (pending ? POLLIN : 0)),
                                   now);
            }
        }
    }
}

// The bytes the transfers moved over the time from the first of them to
// stopped; empty (and why) when none moved any.
ManyFigures rateOf(const Transfers& transfers, Clock::time_point stopped) {
    ManyFigures figures{static_cast<int>(transfers.size()), std::nullopt, {}};
    std::optional<Clock::time_point> first;
    double bytes = 0;
    for (const auto& transfer : transfers) {
        if (const auto at = transfer->firstByteAt()) {
            first = first ? std::min(*first, *at) : *at;
            bytes += static_cast<double>(transfer->bytes());
        } else if (figures.error.empty()) {
            figures.error = transfer->error();
        }
    }
    const double seconds = first ? std::chrono::duration<double>(stopped - *first).count() : 0.0;
    if (first && seconds > 0.05 && bytes > 0) {
        figures.downloadBytesPerSecond = bytes / seconds;
        figures.error.clear();
    } else if (figures.error.empty()) {
        figures.error = "no byte moved within the step";
    }
    return figures;
}

// The shortest of a few TCP connects to the relay by the uplink.
std::optional<double> roundTrip(const RelayAddress& relay, const std::string& interface,
                                const Cancellation& cancel) {
    std::optional<double> shortest;
    for (int i = 0; i < roundTripTries && !cancel.cancelled(); ++i) {
        const Clock::time_point now = Clock::now();
        TimedConnect connect(relay.address, relay.length,
                             {.interface = interface, .resetOnClose = true}, now,
                             now + connectLimit);
        std::optional<ConnectOutcome> outcome = connect.check(now, 0);
        while (!outcome) {
            const Waited waited =
                waitFor(connect.descriptor(), POLLOUT, connect.deadline(), &cancel);
            if (waited.ending == Waited::Ending::cancelled) {
                return shortest;
            }
            outcome = connect.check(Clock::now(), waited.events);
        }
        if (outcome->error != 0) {
            return shortest;
        }
        shortest = std::min(shortest.value_or(outcome->elapsedMs), outcome->elapsedMs);
    }
    return shortest;
}

// What the test shares between its steps.
struct Run {
    const PathTestSettings& settings;
    RelayAddress relay;
    TlsContext tls;
    std::string authorization;
    const Cancellation& cancel;
    const PathTestProgressed& progressed;
    Clock::time_point deadline;
    std::chrono::milliseconds stepLength{0};
    int step = 0;
    int steps = 0;

    void tell(const std::string& what) {
        ++step;
        if (progressed) {
            progressed({step, steps, what});
        }
    }
    std::unique_ptr<RelayTransfer> transfer(const std::optional<std::string>& interface, bool mptcp,
                                            RelayTransfer::Kind kind) const {
        return std::make_unique<RelayTransfer>(relay, tls.get(), interface, mptcp, settings.target,
                                               authorization, kind);
    }
    // One measured step: the transfers driven for the step's length.
    ManyFigures measure(Transfers& transfers) const {
        drive(transfers, std::min(deadline, Clock::now() + stepLength), cancel);
        return rateOf(transfers, Clock::now());
    }
};

// Per uplink, whether an MPTCP connection bound to it stays MPTCP through
// the relay's TLS handshake; false for all when the system gives no MPTCP
// socket (then empty: not tried).
bool checkMptcp(Run& run, std::vector<UplinkFigures>& uplinks) {
    Transfers checks;
    for (const UplinkFigures& uplink : uplinks) {
        checks.push_back(run.transfer(uplink.interface, true, RelayTransfer::Kind::handshake));
    }
    drive(checks, std::min(run.deadline, Clock::now() + 2 * connectLimit), run.cancel);
    bool systemHasIt = true;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const RelayConnection& relay = checks[i]->relay();
        if (relay.fallback() == RelayConnection::Fallback::system) {
            systemHasIt = false;
        } else if (checks[i]->finished() && checks[i]->error().empty()) {
            uplinks[i].mptcp = relay.fallback() == RelayConnection::Fallback::none;
        }
    }
    if (!systemHasIt) {
        for (UplinkFigures& uplink : uplinks) {
            uplink.mptcp.reset();
        }
    }
    return systemHasIt;
}

// The uplinks the connection has a subflow by, from each subflow's source.
std::vector<std::string> subflowUplinks(int fd, const std::vector<std::string>& interfaces) {
    std::vector<std::string> found;
    const std::vector<sockaddr_storage> sources = mptcpSubflowSources(fd);
    for (const std::string& interface : interfaces) {
        std::vector<sockaddr_storage> own = uplinkAddresses(interface, AF_INET);
        const std::vector<sockaddr_storage> six = uplinkAddresses(interface, AF_INET6);
        own.insert(own.end(), six.begin(), six.end());
        const bool carries = std::any_of(sources.begin(), sources.end(), [&](const auto& source) {
            return std::any_of(own.begin(), own.end(),
                               [&](const auto& mine) { return sameAddress(source, mine); });
        });
        if (carries) {
            found.push_back(interface);
        }
    }
    return found;
}

// One MPTCP download, with a subflow endpoint for each uplink (those added
// here removed after it, whatever happens).
ManyFigures mptcpStep(Run& run, const CommandRunner& runner, PathTestResult& result) {
    MptcpEndpoints endpoints(runner, ipCommandPath(), EndpointRecord(EndpointRecord::userFolder()));
    struct Removal {
        MptcpEndpoints& endpoints;
        explicit Removal(MptcpEndpoints& added) : endpoints(added) {}
        Removal(const Removal&) = delete;
        Removal& operator=(const Removal&) = delete;
        ~Removal() { endpoints.removeAdded(); }
    } removal(endpoints);
    if (!ipCommandPath().empty()) {
        std::vector<EndpointUplink> wanted;
        const int family = run.relay.address.ss_family;
        for (const std::string& interface : run.settings.uplinks) {
            const std::vector<sockaddr_storage> own = uplinkAddresses(interface, family);
            if (!own.empty()) {
                wanted.push_back({interface, addressText(own.front())});
            }
        }
        endpoints.setUp(wanted);
    }
    Transfers one;
    one.push_back(run.transfer(std::nullopt, true, RelayTransfer::Kind::download));
    ManyFigures figures = run.measure(one);
    result.mptcpSubflowUplinks = subflowUplinks(one.front()->descriptor(), run.settings.uplinks);
    return figures;
}

void measureUplinks(Run& run, PathTestResult& result) {
    for (UplinkFigures& uplink : result.uplinks) {
        for (const auto kind : {RelayTransfer::Kind::download, RelayTransfer::Kind::upload}) {
            if (run.cancel.cancelled()) {
                return;
            }
            const bool download = kind == RelayTransfer::Kind::download;
            run.tell((download ? "download by " : "upload by ") + uplink.interface);
            Transfers one;
            one.push_back(run.transfer(uplink.interface, false, kind));
            ManyFigures figures = run.measure(one);
            (download ? uplink.downloadBytesPerSecond : uplink.uploadBytesPerSecond) =
                figures.downloadBytesPerSecond;
            if (uplink.error.empty()) {
                uplink.error = figures.error;
            }
        }
    }
}

} // namespace

ValueOrReason<PathTestResult> runPathTest(const PathTestSettings& settings,
                                          const CommandRunner& runner, const Cancellation& cancel,
                                          const PathTestProgressed& progressed) {
    const Clock::time_point started = Clock::now();
    if (settings.uplinks.empty()) {
        return Reason{"no uplink to test: the scan found none"};
    }
    if (auto unknown = unknownUplink(settings.uplinks)) {
        return *unknown;
    }
    auto relay = relayEndOf(settings.relay, settings.relayCaFile);
    if (auto* reason = std::get_if<Reason>(&relay)) {
        return *reason;
    }
    auto& end = std::get<RelayEnd>(relay);
    Run run{settings, end.address, std::move(end.tls),        proxyAuthorization(settings.login),
            cancel,   progressed,  started + settings.longest};
    struct Wipe {
        std::string& secret;
        explicit Wipe(std::string& held) : secret(held) {}
        Wipe(const Wipe&) = delete;
        Wipe& operator=(const Wipe&) = delete;
        ~Wipe() { wipeSecret(secret); }
    } wipe(run.authorization);

    PathTestResult result;
    for (const std::string& uplink : settings.uplinks) {
        UplinkFigures figures;
        figures.interface = uplink;
        result.uplinks.push_back(std::move(figures));
    }
    const auto uplinkCount = static_cast<int>(settings.uplinks.size());
    // The MPTCP step is counted until the check finds the system has none.
    const int measured = 2 * uplinkCount + 2;
    run.steps = measured + 1;

    run.tell("round trips to the relay");
    for (UplinkFigures& uplink : result.uplinks) {
        uplink.roundTripMs = roundTrip(run.relay, uplink.interface, cancel);
        if (!uplink.roundTripMs && !cancel.cancelled()) {
            uplink.error = "cannot reach the relay by " + uplink.interface;
        }
    }
    const bool mptcp = !cancel.cancelled() && checkMptcp(run, result.uplinks);
    if (!mptcp) {
        run.steps = measured;
    }
    // The steps share what the checks left, less what ip(8) may take.
    run.stepLength = std::min(settings.longestStep,
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  (run.deadline - Clock::now() - unmeasured) / (run.steps - 1)));
    measureUplinks(run, result);

    result.spread.connections = uplinkCount * connectionsPerUplink;
    if (!cancel.cancelled()) {
        run.tell("spread: " + std::to_string(result.spread.connections) + " downloads at once");
        Transfers many;
        for (int i = 0; i < result.spread.connections; ++i) {
            many.push_back(run.transfer(settings.uplinks[static_cast<std::size_t>(i % uplinkCount)],
                                        false, RelayTransfer::Kind::download));
        }
        result.spread = run.measure(many);
    }
    if (mptcp && !cancel.cancelled()) {
        run.tell("one MPTCP download");
        result.mptcp = mptcpStep(run, runner, result);
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return result;
}

} // namespace corridex
