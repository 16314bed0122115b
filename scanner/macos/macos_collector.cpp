#include "scanner/macos/macos_collector.h"

#include "scanner/macos/fact_reader.h"
#include "scanner/macos/mac_tools.h"

namespace corridex {
namespace {

class MacosCollector : public FactCollector {
  public:
    [[nodiscard]] CollectedFacts collect(const CommandRunner& run) const override {
        MacToolOutputs outputs = runMacTools(run);
        NetworkFacts facts = readFacts(outputs);
        return {std::move(facts), std::move(outputs.commands)};
    }
    [[nodiscard]] FactSystem system() const override { return FactSystem::macosTools; }
};

} // namespace

std::shared_ptr<const FactCollector> macosCollector() {
    static const auto collector = std::make_shared<const MacosCollector>();
    return collector;
}

ScanReport runScan(const CommandRunner& run, const WallClock& now, const StampFormat& format) {
    return runScan(*macosCollector(), run, now, format);
}

} // namespace corridex
