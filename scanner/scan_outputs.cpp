#include "scan_outputs.h"

#include "hardware_ports.h"

namespace corridex {
namespace {

struct Command {
    std::string path;
    std::vector<std::string> arguments;
};

CommandOutput runOne(const CommandRunner& run, const Command& command) {
    return run(command.path, command.arguments);
}

} // namespace

ScanOutputs collectOutputs(const CommandRunner& run) {
    const Command ports{"/usr/sbin/networksetup", {"-listallhardwareports"}};
    const Command route{"/sbin/route", {"-n", "get", "default"}};
    const Command dns{"/usr/sbin/scutil", {"--dns"}};
    const Command interfaces{"/sbin/ifconfig", {}};

    ScanOutputs outputs;
    outputs.hardwarePorts = runOne(run, ports);
    const Command power{"/usr/sbin/networksetup",
                        {"-getairportpower",
                         wifiQueryDevice(wifiDeviceOf(hardwarePortList(outputs.hardwarePorts)))}};
    outputs.wifiPower = runOne(run, power);
    outputs.route = runOne(run, route);
    outputs.dns = runOne(run, dns);
    outputs.interfaces = runOne(run, interfaces);

    const std::pair<const Command*, const CommandOutput*> order[] = {
        {&ports, &outputs.hardwarePorts},
        {&power, &outputs.wifiPower},
        {&route, &outputs.route},
        {&dns, &outputs.dns},
        {&interfaces, &outputs.interfaces}};
    for (const auto& [command, output] : order) {
        outputs.commands.push_back({command->path, command->arguments, output->outcome()});
    }
    return outputs;
}

} // namespace corridex
