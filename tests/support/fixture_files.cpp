#include "tests/support/fixture_files.h"

#include "report/scan_report.h"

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

ToolOutputs ToolOutputs::fromFixtures(const std::string& machine, const std::string& wifiDevice) {
    const std::string power =
        wifiDevice == "en0" ? "airport-power.txt" : "airport-power-" + wifiDevice + ".txt";
    return {readFixture(machine, "hardware-ports.txt"), readFixture(machine, power),
            readFixture(machine, "route.txt"),          readFixture(machine, "dns.txt"),
            readFixture(machine, "ifconfig.txt"),       wifiDevice};
}

FakeRunner::FakeRunner(const ToolOutputs& outputs)
    : outputs_{{"/usr/sbin/networksetup -listallhardwareports", outputs.hardwarePorts},
               {"/usr/sbin/networksetup -getairportpower " + outputs.wifiDevice, outputs.wifiPower},
               {"/sbin/route -n get default", outputs.route},
               {"/usr/sbin/scutil --dns", outputs.dns},
               {"/sbin/ifconfig ", outputs.interfaces}} {}

std::vector<std::string> FakeRunner::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

CommandRunner FakeRunner::runner() {
    return [this](const std::string& path, const std::vector<std::string>& arguments) {
        const std::string line = commandLineText(path, arguments);
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(line);
        }
        const auto found = outputs_.find(line);
        if (found != outputs_.end()) {
            return CommandOutput(found->second);
        }
        return CommandOutput("Command failed: " + line)
            .withOutcome(CommandOutcome::notRun(CommandOutcome::Ending::failedToStart,
                                                "No such file or directory"));
    };
}

} // namespace corridex::testing

namespace corridex {

void PrintTo(const Card& card, std::ostream* out) {
    *out << "{" << card.title << " | " << card.value << " | " << card.detail << " | "
         << fillName(card.emphasis) << "}";
}

void PrintTo(const NetworkFacts& facts, std::ostream* out) {
    ScanReport report;
    report.facts = facts;
    *out << reportJson(report, -1) << " dns=" << facts.dnsDetail
         << " power=" << facts.networksetup.wifiPower
         << " ports=" << facts.networksetup.hardwarePorts;
}

} // namespace corridex
