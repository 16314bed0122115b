// Real macOS output of the five tools, recorded on several Macs, and a runner
// that answers the scan's commands from it.
#pragma once

#include "command_runner.h"

#include <map>
#include <string>
#include <vector>

namespace corridex::testing {

std::string readFixture(const std::string& machine, const std::string& file);

// The five outputs a scan asks for, keyed by the command line as the failure
// texts print it ("/sbin/route -n get default").
struct ToolOutputs {
    std::string hardwarePorts{};
    std::string wifiPower{};
    std::string route{};
    std::string dns{};
    std::string interfaces{};

    static ToolOutputs fromFixtures(const std::string& machine);
};

// Answers each command from a table of outputs and records the calls in
// order; a command it has no output for gets the runner's failure text.
class FakeRunner {
  public:
    explicit FakeRunner(const ToolOutputs& outputs);
    FakeRunner() = default;

    CommandRunner runner();
    [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }

  private:
    std::map<std::string, std::string> outputs_;
    std::vector<std::string> calls_;
};

} // namespace corridex::testing
