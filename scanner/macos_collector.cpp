// The macOS tools as a collector. It runs wherever the runner answers, so it
// is built on every system: tests feed it recorded output.
#include "scanner/fact_collector.h"
#include "scanner/fact_reader.h"

namespace corridex {
namespace {

class MacosCollector : public FactCollector {
  public:
    [[nodiscard]] CollectedFacts collect(const CommandRunner& run) const override {
        ScanOutputs outputs = collectOutputs(run);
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

} // namespace corridex
