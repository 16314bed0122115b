// Which system's collector a scan uses: by the name given, or by default.
#pragma once

#include "scanner/fact_collector.h"
#include "system/value_or_reason.h"

#include <memory>
#include <string>

namespace corridex {

// The collector --collector names ("macos" or "linux"), or nothing for
// another name.
std::shared_ptr<const FactCollector> collectorNamed(const std::string& name);

// The program's default: CORRIDEX_COLLECTOR's value when it is set (the
// lookup gives it), else the system the program runs on; or the reason the
// value names no collector.
ValueOrReason<std::shared_ptr<const FactCollector>> defaultCollector(const char* environmentValue);

} // namespace corridex
