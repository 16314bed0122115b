#include "scanner/macos/mac_tools.h"

#include "scanner/macos/hardware_ports.h"
#include "system/work_beside.h"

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

MacToolOutputs runMacTools(const CommandRunner& run) {
    const Command ports{"/usr/sbin/networksetup", {"-listallhardwareports"}};
    const Command route{"/sbin/route", {"-n", "get", "default"}};
    const Command dns{"/usr/sbin/scutil", {"--dns"}};
    const Command interfaces{"/sbin/ifconfig", {}};

    // The three independent commands each on a thread of their own while
    // this one runs the port listing and then the power query it names.
    // Where no thread can be had (the address space or the threads used up),
    // a command runs when its output is asked for, after those two, rather
    // than the scan failing.
    auto beside = [&run](const Command& command) {
        return [&run, &command] { return runOne(run, command); };
    };
    WorkBeside<CommandOutput> routeOutput(beside(route));
    WorkBeside<CommandOutput> dnsOutput(beside(dns));
    WorkBeside<CommandOutput> interfaceOutput(beside(interfaces));

    MacToolOutputs outputs;
    outputs.hardwarePorts = runOne(run, ports);
    const Command power{"/usr/sbin/networksetup",
                        {"-getairportpower",
                         wifiQueryDevice(wifiDeviceOf(hardwarePortList(outputs.hardwarePorts)))}};
    outputs.wifiPower = runOne(run, power);
    outputs.route = routeOutput.get();
    outputs.dns = dnsOutput.get();
    outputs.interfaces = interfaceOutput.get();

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
