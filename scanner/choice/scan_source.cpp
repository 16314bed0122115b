#include "scanner/choice/scan_source.h"

namespace corridex {

ScanSource::ScanSource()
    : now(std::chrono::system_clock::now), cancellation(std::make_shared<Cancellation>()) {
    run = systemCommandRunner(defaultCommandTimeout, cancellation);
}

ScanSource::ScanSource(CommandRunner run, WallClock now, StampFormat format)
    : run(std::move(run)), now(std::move(now)), format(std::move(format)),
      cancellation(std::make_shared<Cancellation>()) {}

} // namespace corridex
