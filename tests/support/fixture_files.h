// Real macOS output of the five tools, recorded on several Macs, and a runner
// that answers the scan's commands from it.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/scan_pipeline.h"
#include "system/route_monitor.h"
#include "system/signal_pipe.h"

#include <ostream>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corridex::testing {

std::string readFixture(const std::string& machine, const std::string& file);

// The five outputs a scan asks for. wifiPower answers the power query for
// wifiDevice ("-getairportpower en1" on a desktop Mac); asked about any other
// device the runner gives its failure text.
struct ToolOutputs {
    std::string hardwarePorts{};
    std::string wifiPower{};
    std::string route{};
    std::string dns{};
    std::string interfaces{};
    std::string wifiDevice = "en0";

    // The machine's recordings; the power answer is airport-power-DEV.txt
    // where the machine's Wi-Fi is DEV rather than en0.
    static ToolOutputs fromFixtures(const std::string& machine,
                                    const std::string& wifiDevice = "en0");
};

// Answers each command from a table of outputs and records the calls in the
// order they came; a command it has no output for gets the runner's failure
// text and the outcome of a command that could not start. Safe to call from
// several threads at once.
class FakeRunner {
  public:
    explicit FakeRunner(const ToolOutputs& outputs);
    FakeRunner() = default;

    CommandRunner runner();
    [[nodiscard]] std::vector<std::string> calls() const;

  private:
    std::map<std::string, std::string> outputs_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A change monitor the test rings by hand: each byte on the pipe is one
// change message.
class FakeMonitor : public RouteMonitor {
  public:
    explicit FakeMonitor(std::shared_ptr<SignalPipe> pipe) : pipe_(std::move(pipe)) {}
    [[nodiscard]] int descriptor() const override { return pipe_->readDescriptor(); }
    std::size_t drainChanges() override { return pipe_->drain(); }

  private:
    std::shared_ptr<SignalPipe> pipe_;
};

} // namespace corridex::testing

namespace corridex {
// So that a failed comparison shows the values, not their bytes.
void PrintTo(const Card& card, std::ostream* out);
void PrintTo(const NetworkFacts& facts, std::ostream* out);
} // namespace corridex
