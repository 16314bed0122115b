// The test of the paths through the relay: each uplink's round trip to the
// relay and whether MPTCP survives its path, its download and upload alone
// (one connection bound to it), then every uplink at once as spread mode
// uses them (uplinks × 4 connections), then one MPTCP connection where the
// system has MPTCP. A few seconds a step, 30 s at most in all; progress is
// told to a callback, and a Cancellation ends it at once. Blocking: run it
// off the GUI thread.
#pragma once

#include "scanner/command_runner.h"
#include "system/cancellation.h"
#include "system/value_or_reason.h"
#include "tunnel/path_test_transfer.h"
#include "tunnel/relay/relay_login.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

struct PathTestSettings {
    Destination relay;
    std::string relayCaFile;
    RelayLogin login;
    std::vector<std::string> uplinks; // interface names
    TestTarget target;
    std::chrono::milliseconds longest{30'000};    // the whole test
    std::chrono::milliseconds longestStep{3'500}; // one measurement
};

// Each uplink's figures; empty where its step failed (error says why).
struct UplinkFigures {
    std::string interface;
    std::optional<double> roundTripMs;
    std::optional<double> downloadBytesPerSecond;
    std::optional<double> uploadBytesPerSecond;
    // Whether an MPTCP connection by it stayed MPTCP through the relay's
    // handshake (false: the path fell back to TCP); empty where not tried.
    std::optional<bool> mptcp;
    std::string error;
};

struct ManyFigures {
    int connections = 0;
    std::optional<double> downloadBytesPerSecond;
    std::string error;
};

struct PathTestResult {
    std::vector<UplinkFigures> uplinks;
    ManyFigures spread;
    // Empty where the system has no MPTCP (the Mac offers applications none).
    std::optional<ManyFigures> mptcp;
    // The uplinks the MPTCP download had a subflow by.
    std::vector<std::string> mptcpSubflowUplinks;
    std::chrono::milliseconds took{0};
};

struct PathTestProgress {
    int step = 0; // from 1
    int steps = 0;
    std::string what; // "download by en0"
};

using PathTestProgressed = std::function<void(const PathTestProgress&)>;

// The test, or why it cannot start (no uplink, the relay not resolved, an
// unreadable CA). Cancelled, it returns what was measured so far at once;
// the MPTCP endpoints it adds are removed either way. runner runs ip(8).
ValueOrReason<PathTestResult> runPathTest(const PathTestSettings& settings,
                                          const CommandRunner& runner, const Cancellation& cancel,
                                          const PathTestProgressed& progressed);

} // namespace corridex
