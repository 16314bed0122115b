// The first stage of a scan: the five commands and what each returned.
#pragma once

#include "scanner/command_runner.h"

#include <string>
#include <vector>

namespace corridex {

// One command as it was run, and how it ended.
struct CommandRecord {
    std::string path;
    std::vector<std::string> arguments;
    CommandOutcome outcome;
};

// The five outputs a scan reads, and the five commands in the fixed order:
// hardware ports, Wi-Fi power, route, DNS, interfaces.
struct ScanOutputs {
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
ScanOutputs collectOutputs(const CommandRunner& run);

} // namespace corridex
