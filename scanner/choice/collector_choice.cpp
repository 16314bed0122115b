#include "scanner/choice/collector_choice.h"

#include "scanner/linux/linux_collector.h"
#include "scanner/macos/macos_collector.h"

namespace corridex {

std::shared_ptr<const FactCollector> collectorNamed(const std::string& name) {
    if (name == "macos") {
        return macosCollector();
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
    return macosCollector();
#endif
}

} // namespace corridex
