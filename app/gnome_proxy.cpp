// GNOME's proxy settings through gsettings(1): "get" prints a key's value
// as GVariant text and "set" parses the same text for the key's type, so a
// value read is written back exactly. Which GSettings backend (dconf, a
// keyfile) and bus is the environment's, which the runner's children keep.
#include "app/system_proxy.h"

#include <algorithm>

namespace corridex {
namespace {

constexpr std::string_view proxySchema = "org.gnome.system.proxy";

bool succeeded(const CommandOutput& output) {
    return output.outcome().ending == CommandOutcome::Ending::ran &&
           output.outcome().exitStatus == 0;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A GVariant string literal.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        out += (out.size() > 1 ? ", " : "") + quoted(item);
    }
    return out + "]";
}

class GnomeProxy final : public SystemProxy {
  public:
    GnomeProxy(CommandRunner runner, std::string gsettings, std::string desktop)
        : runner_(std::move(runner)), gsettings_(std::move(gsettings)),
          desktop_(std::move(desktop)) {}

    std::optional<Reason> unavailable() override {
        if (desktop_.find("KDE") != std::string::npos) {
            return Reason{"KDE keeps its own proxy settings (System Settings, Network, Proxy), "
                          "which Corridex does not change"};
        }
        if (gsettings_.empty()) {
            return Reason{"gsettings is not installed, so GNOME's proxy settings cannot be set"};
        }
        if (!succeeded(run({"list-keys", std::string(proxySchema)}))) {
            return Reason{"GNOME's proxy settings (org.gnome.system.proxy) are not installed"};
        }
        const CommandOutput writable = run({"writable", std::string(proxySchema), "mode"});
        if (!succeeded(writable) || trimmed(writable.text()) != "true") {
            return Reason{"GNOME's proxy settings are locked on this system"};
        }
        return std::nullopt;
    }

    ValueOrReason<SavedProxy> read() override {
        SavedProxy saved;
        saved.system = SavedProxy::System::gnome;
        for (const auto& [schema, key] : gnomeProxyKeys()) {
            const CommandOutput output = run({"get", schema, key});
            std::string value = trimmed(output.text());
            if (!succeeded(output) || value.empty() || !recordableText(value)) {
                std::string message = "gsettings cannot read ";
                message.append(schema).append(" ").append(key).append(": ").append(value);
                return Reason{std::move(message)};
            }
            saved.gsettings.push_back({schema, key, std::move(value)});
        }
        return saved;
    }

    std::optional<Reason> point(const SavedProxy& /*before*/, const ProxyTarget& target) override {
        const std::string socks = std::string(proxySchema) + ".socks";
        const std::vector<std::vector<std::string>> sets{
            {socks, "host", quoted(target.local.host)},
            {socks, "port", std::to_string(target.local.port)},
            {std::string(proxySchema) + ".http", "host", "''"},
            {std::string(proxySchema) + ".https", "host", "''"},
            {std::string(proxySchema) + ".ftp", "host", "''"},
            {std::string(proxySchema), "ignore-hosts",
             quotedList(proxyBypassList(target.relayHost))},
            {std::string(proxySchema), "mode", "'manual'"},
        };
        for (const auto& set : sets) {
            if (auto failed = setKey(set[0], set[1], set[2])) {
                return failed;
            }
        }
        return std::nullopt;
    }

    std::optional<Reason> restore(const SavedProxy& before) override {
        return putEachBack(before, SavedProxy::System::gnome, before.gsettings,
                           [this](const GsettingsValue& value) {
                               return setKey(value.schema, value.key, value.value);
                           });
    }

  private:
    CommandOutput run(const std::vector<std::string>& arguments) const {
        return runner_(gsettings_, arguments);
    }

    std::optional<Reason> setKey(const std::string& schema, const std::string& key,
                                 const std::string& value) const {
        const CommandOutput output = run({"set", schema, key, value});
        if (!succeeded(output)) {
            return Reason{"gsettings cannot set " + schema + " " + key + ": " +
                          trimmed(output.text())};
        }
        return std::nullopt;
    }

    CommandRunner runner_;
    std::string gsettings_;
    std::string desktop_;
};

} // namespace

std::unique_ptr<SystemProxy> gnomeProxy(CommandRunner runner, std::string gsettingsPath,
                                        std::string desktop) {
    return std::make_unique<GnomeProxy>(std::move(runner), std::move(gsettingsPath),
                                        std::move(desktop));
}

} // namespace corridex
