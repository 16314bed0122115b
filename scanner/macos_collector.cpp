// The macOS tools as a collector. It runs wherever the runner answers, so it
// is built on every system: tests feed it recorded output, and the kernel's
// routes when they ask for them.
#include "scanner/fact_collector.h"
#include "scanner/fact_reader.h"

namespace corridex {
namespace {

class MacosCollector : public FactCollector {
  public:
    explicit MacosCollector(KernelRoutes routes) : routes_(std::move(routes)) {}

    [[nodiscard]] CollectedFacts collect(const CommandRunner& run) const override {
        ScanOutputs outputs = collectOutputs(run);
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

} // namespace corridex
