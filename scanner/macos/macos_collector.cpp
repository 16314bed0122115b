#include "scanner/macos/macos_collector.h"

#include "scanner/macos/fact_reader.h"
#include "scanner/macos/mac_tools.h"

namespace corridex {
namespace {

class MacosCollector : public FactCollector {
  public:
    explicit MacosCollector(KernelRoutes routes) : routes_(std::move(routes)) {}

    [[nodiscard]] CollectedFacts collect(const CommandRunner& run) const override {
        MacToolOutputs outputs = runMacTools(run);
        NetworkFacts facts = readFacts(outputs);
        if (routes_) {
            const auto routes = routes_();
            const auto* read = std::get_if<std::vector<DefaultRouteRecord>>(&routes);
            facts.kernelDefaultRoute = read != nullptr && !read->empty();
        }
        return {std::move(facts), std::move(outputs.commands)};
    }
    [[nodiscard]] FactSystem system() const override { return FactSystem::macosTools; }

  private:
    KernelRoutes routes_;
};

} // namespace

std::shared_ptr<const FactCollector> macosCollector() {
    static const auto collector = std::make_shared<const MacosCollector>(nullptr);
    return collector;
}

std::shared_ptr<const FactCollector> macosCollector(KernelRoutes routes) {
    return std::make_shared<const MacosCollector>(std::move(routes));
}

ScanReport runScan(const CommandRunner& run, const WallClock& now, const StampFormat& format) {
    return runScan(*macosCollector(), run, now, format);
}

} // namespace corridex
