// Where a scan's facts come from: one collector per system, behind one
// interface. The Mac's runs its tools through the runner and reads their
// output (scanner/macos/); Linux's reads the kernel and files and runs
// nothing (scanner/linux/).
#pragma once

#include "scanner/command_outcome.h"
#include "scanner/command_runner.h"
#include "scanner/network_facts.h"

#include <string>
#include <vector>

namespace corridex {

// One source a collector consulted, as the report names it, and how
// consulting it ended: a command line that was run, or a file or a kernel
// dump that was read.
struct CommandRecord {
    std::string path;
    std::vector<std::string> arguments;
    CommandOutcome outcome;
};

// The facts, and each source consulted for them in its fixed order.
struct CollectedFacts {
    NetworkFacts facts;
    std::vector<CommandRecord> commands;
};

class FactCollector {
  public:
    FactCollector() = default;
    FactCollector(const FactCollector&) = delete;
    FactCollector& operator=(const FactCollector&) = delete;
    virtual ~FactCollector() = default;

    // Runs on the scan's worker thread; may call run from several threads
    // at once.
    [[nodiscard]] virtual CollectedFacts collect(const CommandRunner& run) const = 0;
    // Whose facts it collects.
    [[nodiscard]] virtual FactSystem system() const = 0;
};

} // namespace corridex
