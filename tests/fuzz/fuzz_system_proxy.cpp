// What networksetup and gsettings print about the proxy settings, and the
// record of them: read without crashing; what is read is bounded and kept
// in a record that reads back the same, and a record accepted reads back
// as itself. The input is cut at NUL bytes into each command's answer, in
// the order the commands run (the last answer repeated).
#include "app/system_proxy_record.h"
#include "fuzz_checks.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corridex;

void requireRecorded(const SavedProxy& saved) {
    fuzz::require(saved.services.size() <= 64, "a bounded list of services");
    for (const ServiceSocks& service : saved.services) {
        fuzz::require(service.bypass.size() <= 256, "a bounded bypass list");
        fuzz::require(service.port >= 0 && service.port <= 65535, "a port");
    }
    auto back = systemProxyRecordOf(systemProxyRecordText(saved));
    fuzz::require(std::holds_alternative<SavedProxy>(back), "what was read can be recorded");
    fuzz::require(std::get<SavedProxy>(back) == saved, "and reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::commandOutput(data, size);
    std::vector<std::string> answers;
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\0', start);
        answers.push_back(input.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    std::size_t next = 0;
    const CommandRunner runner = [&](const std::string&, const std::vector<std::string>&) {
        return CommandOutput(answers[std::min(next++, answers.size() - 1)]);
    };
    std::vector<std::unique_ptr<SystemProxy>> proxies;
    proxies.push_back(networksetupProxy(runner, "/usr/sbin/networksetup"));
    proxies.push_back(gnomeProxy(runner, "/usr/bin/gsettings", "GNOME"));
    for (const auto& proxy : proxies) {
        next = 0;
        auto read = proxy->read();
        if (auto* saved = std::get_if<SavedProxy>(&read)) {
            requireRecorded(*saved);
        }
    }
    auto record = systemProxyRecordOf(input);
    if (auto* saved = std::get_if<SavedProxy>(&record)) {
        requireRecorded(*saved);
    }
    return 0;
}
