// The Mac's proxy settings through networksetup(8), one network service at a
// time: its SOCKS proxy ("-getsocksfirewallproxy", "-setsocksfirewallproxy",
// "-setsocksfirewallproxystate") and its bypass list
// ("-getproxybypassdomains", "-setproxybypassdomains", "Empty" for none).
// Since macOS 10.15.5 networksetup changes them for an administrator
// without asking, and refuses a standard user ("** Error: Command requires
// admin privileges.") as it does an administrator when "Require an
// administrator password to access system-wide settings" is on; it says so
// in its output, not always in its exit status.
#include "app/system_proxy.h"

#include <algorithm>
#include <charconv>

namespace corridex {
namespace {

constexpr std::size_t maxServices = 64;
constexpr std::size_t maxDomains = 256;

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The value after "Name: " on its line, or nothing.
std::optional<std::string> field(std::string_view text, std::string_view name) {
    for (std::string_view line : linesOf(text)) {
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && line.front() == ' ') {
                line.remove_prefix(1);
            }
            return std::string(line);
        }
    }
    return std::nullopt;
}

class NetworksetupProxy final : public SystemProxy {
  public:
    NetworksetupProxy(CommandRunner runner, std::string networksetup)
        : runner_(std::move(runner)), networksetup_(std::move(networksetup)) {}

    std::optional<Reason> unavailable() override {
        auto services = enabledServices();
        if (auto* reason = std::get_if<Reason>(&services)) {
            return *reason;
        }
        if (std::get<std::vector<std::string>>(services).empty()) {
            return Reason{"this Mac has no enabled network service"};
        }
        return std::nullopt;
    }

    ValueOrReason<SavedProxy> read() override {
        auto services = enabledServices();
        if (auto* reason = std::get_if<Reason>(&services)) {
            return *reason;
        }
        SavedProxy saved;
        saved.system = SavedProxy::System::macos;
        for (const std::string& name : std::get<std::vector<std::string>>(services)) {
            auto service = socksOf(name);
            if (auto* reason = std::get_if<Reason>(&service)) {
                return *reason;
            }
            saved.services.push_back(std::move(std::get<ServiceSocks>(service)));
        }
        return saved;
    }

    std::optional<Reason> point(const SavedProxy& before, const ProxyTarget& target) override {
        for (const ServiceSocks& service : before.services) {
            std::vector<std::string> bypass = service.bypass;
            for (std::string& domain : proxyBypassList(target.relayHost)) {
                if (std::find(bypass.begin(), bypass.end(), domain) == bypass.end()) {
                    bypass.push_back(std::move(domain));
                }
            }
            if (auto failed =
                    set(service.service, target.local.host, target.local.port, true, bypass)) {
                return failed;
            }
        }
        return std::nullopt;
    }

    std::optional<Reason> restore(const SavedProxy& before) override {
        return putEachBack(before, SavedProxy::System::macos, before.services,
                           [this](const ServiceSocks& service) {
                               return set(service.service, service.server, service.port,
                                          service.enabled, service.bypass);
                           });
    }

  private:
    ValueOrReason<std::string> run(const std::vector<std::string>& arguments) const {
        const CommandOutput output = runner_(networksetup_, arguments);
        const std::string_view text = output.text();
        if (text.find("requires admin privileges") != std::string_view::npos) {
            return Reason{"macOS lets only an administrator change network settings here (a "
                          "standard user, or \"Require an administrator password to access "
                          "system-wide settings\" is on)"};
        }
        if (output.outcome().ending != CommandOutcome::Ending::ran ||
            output.outcome().exitStatus != 0 || text.find("** Error") != std::string_view::npos) {
            const auto lines = linesOf(text);
            return Reason{commandLineText(networksetup_, arguments) + " failed" +
                          (lines.empty() ? "" : ": " + std::string(lines.front()))};
        }
        return std::string(text);
    }

    // The services listed without the asterisk of a disabled one.
    ValueOrReason<std::vector<std::string>> enabledServices() const {
        auto listed = run({"-listallnetworkservices"});
        if (auto* reason = std::get_if<Reason>(&listed)) {
            return *reason;
        }
        std::vector<std::string> services;
        for (const std::string_view line : linesOf(std::get<std::string>(listed))) {
            if (line.rfind("An asterisk (*)", 0) == 0 || line.front() == '*') {
                continue;
            }
            if (!recordableText(line)) {
                return Reason{"networksetup lists a service Corridex cannot record"};
            }
            if (services.size() == maxServices) {
                return Reason{"networksetup lists more network services than Corridex sets"};
            }
            services.emplace_back(line);
        }
        return services;
    }

    ValueOrReason<ServiceSocks> socksOf(const std::string& name) const {
        auto socks = run({"-getsocksfirewallproxy", name});
        if (auto* reason = std::get_if<Reason>(&socks)) {
            return *reason;
        }
        const std::string& text = std::get<std::string>(socks);
        const auto enabled = field(text, "Enabled");
        const auto server = field(text, "Server");
        const auto port = field(text, "Port");
        int portNumber = -1;
        if (port) {
            const auto [end, error] =
                std::from_chars(port->data(), port->data() + port->size(), portNumber);
            if (error != std::errc() || end != port->data() + port->size()) {
                portNumber = -1;
            }
        }
        if (!enabled || (*enabled != "Yes" && *enabled != "No") || !server ||
            !recordableText(*server) || portNumber < 0 || portNumber > 65535) {
            return Reason{"networksetup's SOCKS proxy of " + name + " cannot be read"};
        }
        // Its password is not shown, so it could not be put back.
        if (field(text, "Authenticated Proxy Enabled").value_or("0") != "0") {
            return Reason{name + "'s SOCKS proxy has a login, which Corridex could not put back"};
        }
        ServiceSocks service{name, *enabled == "Yes", *server, portNumber, {}};

        auto bypass = run({"-getproxybypassdomains", name});
        if (auto* reason = std::get_if<Reason>(&bypass)) {
            return *reason;
        }
        for (const std::string_view line : linesOf(std::get<std::string>(bypass))) {
            if (line.rfind("There aren't any bypass domains", 0) == 0) {
                break;
            }
            if (!recordableText(line)) {
                return Reason{name + " has a bypass domain Corridex cannot record"};
            }
            if (service.bypass.size() == maxDomains) {
                return Reason{name + " has more bypass domains than Corridex keeps"};
            }
            service.bypass.emplace_back(line);
        }
        return service;
    }

    std::optional<Reason> set(const std::string& service, const std::string& server, int port,
                              bool on, const std::vector<std::string>& bypass) const {
        // The bypass list first, so that local networks are never sent to
        // the proxy in between.
        std::vector<std::string> domains{"-setproxybypassdomains", service};
        if (bypass.empty()) {
            domains.emplace_back("Empty");
        }
        domains.insert(domains.end(), bypass.begin(), bypass.end());
        std::vector<std::vector<std::string>> commands{std::move(domains)};
        // An empty server cannot be given back: networksetup takes a domain,
        // so a service that had none keeps the last one, turned off.
        if (!server.empty()) {
            commands.push_back({"-setsocksfirewallproxy", service, server, std::to_string(port)});
        }
        commands.push_back({"-setsocksfirewallproxystate", service, on ? "on" : "off"});
        for (const auto& command : commands) {
            auto ran = run(command);
            if (auto* reason = std::get_if<Reason>(&ran)) {
                return *reason;
            }
        }
        return std::nullopt;
    }

    CommandRunner runner_;
    std::string networksetup_;
};

} // namespace

std::unique_ptr<SystemProxy> networksetupProxy(CommandRunner runner, std::string networksetupPath) {
    return std::make_unique<NetworksetupProxy>(std::move(runner), std::move(networksetupPath));
}

} // namespace corridex
