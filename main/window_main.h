// The application with its window, run until its last window closes.
#pragma once

#include "scanner/fact_collector.h"

#include <memory>

namespace corridex {

// Scans with the collector.
int runWindow(int argc, char** argv, std::shared_ptr<const FactCollector> collector);

} // namespace corridex
