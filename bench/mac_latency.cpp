#include "bench/mac_latency.h"

#include <poll.h>

#include <map>

namespace corridex::bench {

void waitOrCancel(std::chrono::milliseconds time, const Cancellation& cancel) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!cancel.cancelled()) {
        int waitMs = -1;
        if (time.count() >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd cancelled{cancel.descriptor(), POLLIN, 0};
        ::poll(&cancelled, 1, waitMs);
    }
}

CommandRunner macLatencyRunner(CommandRunner recorded, std::shared_ptr<const Cancellation> cancel,
                               std::string hungTool) {
    return [recorded = std::move(recorded), cancel = std::move(cancel),
            hungTool = std::move(hungTool)](const std::string& path,
                                            const std::vector<std::string>& arguments) {
        static const std::map<std::string, std::chrono::milliseconds> latency = {
            {"/usr/sbin/networksetup", std::chrono::milliseconds(120)},
            {"/sbin/route", std::chrono::milliseconds(5)},
            {"/usr/sbin/scutil", std::chrono::milliseconds(20)},
            {"/sbin/ifconfig", std::chrono::milliseconds(10)},
        };
        const auto found = latency.find(path);
        const auto time = path == hungTool         ? std::chrono::milliseconds(-1)
                          : found != latency.end() ? found->second
                                                   : std::chrono::milliseconds(0);
        waitOrCancel(time, *cancel);
        if (cancel->cancelled()) {
            return CommandOutput("Command timed out: " + commandLineText(path, arguments));
        }
        return recorded(path, arguments);
    };
}

} // namespace corridex::bench
