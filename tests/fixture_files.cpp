#include "fixture_files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corridex::testing {

std::string readFixture(const std::string& machine, const std::string& file) {
    const std::string path = std::string(CORRIDEX_FIXTURES) + "/" + machine + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing fixture " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ToolOutputs ToolOutputs::fromFixtures(const std::string& machine) {
    return {readFixture(machine, "hardware-ports.txt"), readFixture(machine, "airport-power.txt"),
            readFixture(machine, "route.txt"), readFixture(machine, "dns.txt"),
            readFixture(machine, "ifconfig.txt")};
}

FakeRunner::FakeRunner(const ToolOutputs& outputs)
    : outputs_{{"/usr/sbin/networksetup -listallhardwareports", outputs.hardwarePorts},
               {"/usr/sbin/networksetup -getairportpower en0", outputs.wifiPower},
               {"/sbin/route -n get default", outputs.route},
               {"/usr/sbin/scutil --dns", outputs.dns},
               {"/sbin/ifconfig ", outputs.interfaces}} {}

CommandRunner FakeRunner::runner() {
    return [this](const std::string& path, const std::vector<std::string>& arguments) {
        const std::string line = commandLineText(path, arguments);
        calls_.push_back(line);
        const auto found = outputs_.find(line);
        return found != outputs_.end() ? found->second : "Command failed: " + line;
    };
}

} // namespace corridex::testing
