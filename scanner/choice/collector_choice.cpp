#include "scanner/choice/collector_choice.h"

#include "scanner/linux/linux_collector.h"
#include "scanner/macos/macos_collector.h"

namespace corridex {
namespace {

// The Mac's tools and, on the Mac, its routing table; elsewhere (recorded or
// stand-in tools) the tools alone.
std::shared_ptr<const FactCollector> macosSystemCollector() {
#if defined(__linux__)
    return macosCollector();
#else
    static const auto collector = macosCollector(dumpDefaultRoutes);
    return collector;
#endif
}

} // namespace

std::shared_ptr<const FactCollector> collectorNamed(const std::string& name) {
    if (name == "macos") {
        return macosSystemCollector();
    }
    if (name == "linux") {
        return linuxCollector();
    }
    return nullptr;
}

ValueOrReason<std::shared_ptr<const FactCollector>> defaultCollector(const char* environmentValue) {
    if (environmentValue != nullptr && *environmentValue != '\0') {
        if (auto named = collectorNamed(environmentValue)) {
            return named;
        }
        return Reason{std::string("CORRIDEX_COLLECTOR=") + environmentValue +
                      " names no collector (macos or linux)"};
    }
#if defined(__linux__)
    return linuxCollector();
#else
    return macosSystemCollector();
#endif
}

} // namespace corridex
