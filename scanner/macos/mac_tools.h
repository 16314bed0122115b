// The Mac's five tool runs: networksetup twice, route, scutil and ifconfig,
// and what each returned.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/fact_collector.h"

#include <vector>

namespace corridex {

// The five outputs the Mac's facts are read from, and the five commands in
// the fixed order: hardware ports, Wi-Fi power, route, DNS, interfaces.
struct MacToolOutputs {
    CommandOutput hardwarePorts;
    CommandOutput wifiPower;
    CommandOutput route;
    CommandOutput dns;
    CommandOutput interfaces;
    std::vector<CommandRecord> commands;
};

// Runs the five commands through run. The Wi-Fi power query names the device
// the hardware-port listing gives, so it follows that command; the other three
// need nothing and run beside that pair. The result does not depend on the
// order in which the commands finish. run is called from several threads at
// once.
MacToolOutputs runMacTools(const CommandRunner& run);

} // namespace corridex
