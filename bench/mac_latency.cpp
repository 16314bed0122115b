#include "bench/mac_latency.h"

#include "system/wait_for.h"

#include <map>
#include <optional>

namespace corridex::bench {

void waitOrCancel(std::chrono::milliseconds time, const Cancellation& cancel) {
    std::optional<SteadyClock::time_point> deadline;
    if (time.count() >= 0) {
        deadline = SteadyClock::now() + time;
    }
    waitFor(-1, 0, deadline, &cancel);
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
