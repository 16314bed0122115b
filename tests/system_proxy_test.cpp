// The system's proxy settings: the Mac's through a stand-in networksetup that
// answers as the real one prints (services enabled and disabled, SOCKS on and
// off, bypass lists and none), the record of what was set read with its
// refusals, and the service that points the settings at the tunnel while it
// runs and puts them back when it stops, at quit and after a crash. GNOME's
// through the real gsettings is tests/system_proxy_gnome_test.py.
#include "app/system_proxy_record.h"
#include "app/system_proxy_service.h"
#include "tests/support/loopback_port.h"
#include "tests/support/process_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

namespace corridex {
namespace {

using testing::processUntil;

// networksetup as the Mac prints it, over services kept here.
class StandInNetworksetup {
  public:
    struct Service {
        std::string name;
        bool disabled = false;
        ServiceSocks socks;
        bool authenticated = false;
    };

    explicit StandInNetworksetup(std::vector<Service> services) : services_(std::move(services)) {}

    CommandRunner runner() {
        return [this](const std::string& path, const std::vector<std::string>& arguments) {
            EXPECT_EQ(path, "/usr/sbin/networksetup");
            commands.push_back(arguments);
            return answer(arguments);
        };
    }
    [[nodiscard]] const ServiceSocks& socks(const std::string& name) const {
        return find(name)->socks;
    }
    // Whether any command named the service.
    [[nodiscard]] bool touched(const std::string& name) const {
        return std::any_of(commands.begin(), commands.end(), [&](const auto& command) {
            return command.size() > 1 && command[1] == name;
        });
    }

    bool refuseChanges = false; // a standard user's answer
    std::vector<std::vector<std::string>> commands;

  private:
    [[nodiscard]] const Service* find(const std::string& name) const {
        const auto found = std::find_if(services_.begin(), services_.end(),
                                        [&](const Service& s) { return s.name == name; });
        return found != services_.end() ? &*found : nullptr;
    }

    CommandOutput answer(const std::vector<std::string>& arguments) {
        const std::string& verb = arguments.at(0);
        if (verb == "-listallnetworkservices") {
            std::string text = "An asterisk (*) denotes that a network service is disabled.\n";
            for (const Service& service : services_) {
                text += (service.disabled ? "*" : "") + service.name + "\n";
            }
            return text;
        }
        auto* service = const_cast<Service*>(find(arguments.at(1)));
        if (service == nullptr) {
            return CommandOutput("** Error: The parameters were not valid.\n")
                .withOutcome(CommandOutcome::exited(4));
        }
        ServiceSocks& socks = service->socks;
        if (verb == "-getsocksfirewallproxy") {
            return "Enabled: " + std::string(socks.enabled ? "Yes" : "No") +
                   "\nServer: " + socks.server + "\nPort: " + std::to_string(socks.port) +
                   "\nAuthenticated Proxy Enabled: " + (service->authenticated ? "1" : "0") + "\n";
        }
        if (verb == "-getproxybypassdomains") {
            if (socks.bypass.empty()) {
                return "There aren't any bypass domains set on " + service->name + ".\n";
            }
            std::string text;
            for (const std::string& domain : socks.bypass) {
                text += domain + "\n";
            }
            return text;
        }
        if (refuseChanges) {
            return "** Error: Command requires admin privileges.\n"; // and status 0
        }
        if (verb == "-setsocksfirewallproxy") { // turns the proxy on
            socks.server = arguments.at(2);
            socks.port = std::stoi(arguments.at(3));
            socks.enabled = true;
        } else if (verb == "-setsocksfirewallproxystate") {
            socks.enabled = arguments.at(2) == "on";
        } else if (verb == "-setproxybypassdomains") {
            socks.bypass.assign(arguments.begin() + 2, arguments.end());
            if (socks.bypass == std::vector<std::string>{"Empty"}) {
                socks.bypass.clear();
            }
        }
        return "";
    }

    std::vector<Service> services_;
};

struct MacCase {
    const char* name;
    std::vector<StandInNetworksetup::Service> services;
};

ServiceSocks socksOf(std::string server, int port, bool on, std::vector<std::string> bypass) {
    return {"", on, std::move(server), port, std::move(bypass)};
}

TEST(NetworksetupProxy, PointsEachEnabledServiceAtTheTunnelAndPutsBackWhatItHad) {
    const std::vector<MacCase> cases{
        {"SOCKS never set, no bypass domains", {{"Wi-Fi", false, socksOf("", 0, false, {})}}},
        {"SOCKS on through another proxy, the user's own bypass domains",
         {{"Wi-Fi", false,
           socksOf("socks.example.net", 9050, true, {"*.corp.example", "10.1.0.0/16"})}}},
        {"SOCKS off with a server kept, the system's default bypass",
         {{"Wi-Fi", false, socksOf("old.example.net", 1081, false, {"*.local", "169.254/16"})}}},
        {"a disabled service is neither read nor set",
         {{"Wi-Fi", false, socksOf("", 0, false, {})},
          {"Bluetooth PAN", true, socksOf("", 0, false, {})}}},
        {"every enabled service",
         {{"Wi-Fi", false, socksOf("", 0, false, {"*.local"})},
          {"USB 10/100/1000 LAN", false, socksOf("socks.example.net", 1080, true, {})},
          {"Thunderbolt Bridge", false, socksOf("", 0, false, {})}}},
    };
    const ProxyTarget target{{"127.0.0.1", 1080}, "relay.example.org"};
    for (const MacCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInNetworksetup tool(c.services);
        auto proxy = networksetupProxy(tool.runner(), "/usr/sbin/networksetup");
        ASSERT_EQ(proxy->unavailable(), std::nullopt);
        auto read = proxy->read();
        ASSERT_TRUE(std::holds_alternative<SavedProxy>(read)) << std::get<Reason>(read).message;
        const SavedProxy before = std::get<SavedProxy>(read);
        EXPECT_EQ(before.system, SavedProxy::System::macos);

        ASSERT_EQ(proxy->point(before, target), std::nullopt);
        for (const auto& service : c.services) {
            if (service.disabled) {
                EXPECT_FALSE(tool.touched(service.name));
                continue;
            }
            const ServiceSocks& on = tool.socks(service.name);
            EXPECT_TRUE(on.enabled);
            EXPECT_EQ(on.server, "127.0.0.1");
            EXPECT_EQ(on.port, 1080);
            // The user's own first, then each local network and the relay once.
            std::vector<std::string> expected = service.socks.bypass;
            for (const std::string& domain : proxyBypassList("relay.example.org")) {
                if (std::find(expected.begin(), expected.end(), domain) == expected.end()) {
                    expected.push_back(domain);
                }
            }
            EXPECT_EQ(on.bypass, expected);
        }

        ASSERT_EQ(proxy->restore(before), std::nullopt);
        for (const auto& service : c.services) {
            ServiceSocks expected = service.socks;
            if (expected.server.empty() && !service.disabled) {
                // networksetup cannot empty a server: ours stays, turned off.
                expected.server = "127.0.0.1";
                expected.port = 1080;
            }
            EXPECT_EQ(tool.socks(service.name), expected) << service.name;
        }
    }
}

TEST(NetworksetupProxy, RefusesWhatItCouldNotPutBackOrIsNotAllowedToChange) {
    {
        SCOPED_TRACE("a SOCKS proxy with a login: its password is not shown");
        StandInNetworksetup tool(
            {{"Wi-Fi", false, socksOf("socks.example.net", 1080, true, {}), true}});
        auto read = networksetupProxy(tool.runner(), "/usr/sbin/networksetup")->read();
        ASSERT_TRUE(std::holds_alternative<Reason>(read));
        EXPECT_NE(std::get<Reason>(read).message.find("login"), std::string::npos);
    }
    {
        SCOPED_TRACE("a standard user: networksetup says so with status 0");
        StandInNetworksetup tool({{"Wi-Fi", false, socksOf("", 0, false, {})}});
        tool.refuseChanges = true;
        auto proxy = networksetupProxy(tool.runner(), "/usr/sbin/networksetup");
        const SavedProxy before = std::get<SavedProxy>(proxy->read());
        const auto refused = proxy->point(before, {{"127.0.0.1", 1080}, ""});
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->message.find("administrator"), std::string::npos) << refused->message;
        EXPECT_FALSE(tool.socks("Wi-Fi").enabled);
    }
    {
        SCOPED_TRACE("no enabled service");
        StandInNetworksetup tool({{"Bluetooth PAN", true, socksOf("", 0, false, {})}});
        EXPECT_TRUE(networksetupProxy(tool.runner(), "/usr/sbin/networksetup")->unavailable());
    }
}

SavedProxy gnomeRecord() {
    return {SavedProxy::System::gnome,
            {{"org.gnome.system.proxy", "mode", "'auto'"},
             {"org.gnome.system.proxy", "ignore-hosts", "['localhost', 'intranet.example']"},
             {"org.gnome.system.proxy.socks", "host", "\"it's.example\""}},
            {}};
}

TEST(SystemProxyRecord, ReadsBackWhatItWroteAndRefusesAnythingElse) {
    const SavedProxy mac{SavedProxy::System::macos,
                         {},
                         {{"Wi-Fi", true, "socks.example.net", 9050, {"*.local", "169.254/16"}},
                          {"USB 10/100/1000 LAN", false, "", 0, {}}}};
    for (const SavedProxy& saved : {gnomeRecord(), mac}) {
        auto read = systemProxyRecordOf(systemProxyRecordText(saved));
        ASSERT_TRUE(std::holds_alternative<SavedProxy>(read)) << std::get<Reason>(read).message;
        EXPECT_EQ(std::get<SavedProxy>(read), saved);
    }

    const std::string tooLong(systemProxyRecordCap + 1, ' ');
    const std::vector<std::pair<const char*, std::string>> refused{
        {"not JSON", "{\"version\": 1,"},
        {"not an object", "[1]"},
        {"another version",
         R"({"version": 2, "system": "gnome", "gsettings": [], "services": []})"},
        {"no system", R"({"version": 1, "gsettings": [], "services": []})"},
        {"a key never set, which a changed file could otherwise set",
         R"({"version": 1, "system": "gnome", "services": [],
             "gsettings": [{"schema": "org.gnome.desktop.background", "key": "picture-uri",
                            "value": "'file:///x'"}]})"},
        {"a value over two lines",
         R"({"version": 1, "system": "gnome", "services": [],
             "gsettings": [{"schema": "org.gnome.system.proxy", "key": "mode", "value": "'a'\n'b'"}]})"},
        {"a port out of range",
         R"({"version": 1, "system": "macos", "gsettings": [],
             "services": [{"service": "Wi-Fi", "enabled": true, "server": "s", "port": 70000,
                           "bypass": []}]})"},
        {"a service without a name",
         R"({"version": 1, "system": "macos", "gsettings": [],
             "services": [{"service": "", "enabled": true, "server": "s", "port": 1,
                           "bypass": []}]})"},
        {"a domain that is not text",
         R"({"version": 1, "system": "macos", "gsettings": [],
             "services": [{"service": "Wi-Fi", "enabled": true, "server": "s", "port": 1,
                           "bypass": [7]}]})"},
        {"longer than a record can be", tooLong},
    };
    for (const auto& [name, text] : refused) {
        EXPECT_TRUE(std::holds_alternative<Reason>(systemProxyRecordOf(text))) << name;
    }
}

// System settings kept in memory: "mode" alone, and where it points.
struct FakeSettings {
    std::mutex mutex;
    std::string mode = "'auto'";
    std::optional<ProxyTarget> pointedAt;
    std::optional<Reason> unavailable;
    bool refusePoint = false;
    bool refuseAll = false; // every change refused before it is made
    int points = 0;

    std::string modeNow() {
        const std::lock_guard lock(mutex);
        return mode;
    }
};

class FakeProxy final : public SystemProxy {
  public:
    explicit FakeProxy(std::shared_ptr<FakeSettings> settings) : s_(std::move(settings)) {}
    std::optional<Reason> unavailable() override {
        const std::lock_guard lock(s_->mutex);
        return s_->unavailable;
    }
    ValueOrReason<SavedProxy> read() override {
        const std::lock_guard lock(s_->mutex);
        return SavedProxy{
            SavedProxy::System::gnome, {{"org.gnome.system.proxy", "mode", s_->mode}}, {}};
    }
    std::optional<Reason> point(const SavedProxy&, const ProxyTarget& target) override {
        const std::lock_guard lock(s_->mutex);
        ++s_->points;
        if (s_->refuseAll) {
            return Reason{"refused"};
        }
        s_->mode = "'manual'"; // changed before the refusal, as a half-done change is
        if (s_->refusePoint) {
            return Reason{"refused"};
        }
        s_->pointedAt = target;
        return std::nullopt;
    }
    std::optional<Reason> restore(const SavedProxy& before) override {
        const std::lock_guard lock(s_->mutex);
        if (s_->refuseAll) {
            return Reason{"refused"};
        }
        s_->mode = before.gsettings.at(0).value;
        s_->pointedAt.reset();
        return std::nullopt;
    }

  private:
    std::shared_ptr<FakeSettings> s_;
};

struct ServiceRig {
    QTemporaryDir folder;
    std::string record = folder.filePath("state/corridex/system-proxy.json").toStdString();
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    TunnelService tunnel;
    SystemProxyService service{tunnel, [s = settings] { return std::make_unique<FakeProxy>(s); },
                               record};
    QSignalSpy failed{&service, &SystemProxyService::failed};

    bool started() {
        service.start();
        return processUntil([&] { return service.unavailable().has_value(); });
    }
};

TEST(SystemProxyService, PointsAtTheRunningTunnelAndPutsBackWhenItStops) {
    ServiceRig rig;
    ASSERT_TRUE(rig.started());
    EXPECT_EQ(*rig.service.unavailable(), QString());
    rig.service.setWanted(true);
    EXPECT_FALSE(rig.service.applied()) << "not before the tunnel runs";

    // The real tunnel, its relay refusing: what matters is its listener and
    // the relay's host.
    testing::LoopbackPort relay(testing::LoopbackPort::Mode::refusing);
    TunnelSettings tunnel;
    tunnel.listen = {"127.0.0.1", 0};
    tunnel.relay = *parseAuthority(relay.target());
    tunnel.relayCaFile = CORRIDEX_TEST_CA;
    tunnel.login = {"me", "s3cret"};
    tunnel.uplinks = {testing::loopbackInterface()};
    QSignalSpy started(&rig.tunnel, &TunnelService::started);
    rig.tunnel.start(tunnel);
    ASSERT_TRUE(processUntil([&] { return rig.service.applied(); }));
    const auto listening = parseAuthority(started.at(0).at(0).toString().toStdString());
    {
        const std::lock_guard lock(rig.settings->mutex);
        EXPECT_EQ(rig.settings->pointedAt, (ProxyTarget{*listening, "127.0.0.1"}));
    }
    // Written down before the change, as it was.
    auto saved = readSystemProxyRecord(rig.record);
    ASSERT_TRUE(std::holds_alternative<SavedProxy>(saved));
    EXPECT_EQ(std::get<SavedProxy>(saved).gsettings.at(0).value, "'auto'");
    EXPECT_TRUE(rig.service.manualSettings().contains(
        QString::fromStdString("socks5h://" + authorityOf(*listening))));

    rig.tunnel.stop();
    ASSERT_TRUE(processUntil([&] { return !rig.service.applied(); }));
    EXPECT_EQ(rig.settings->modeNow(), "'auto'");
    EXPECT_FALSE(systemProxyRecordExists(rig.record));

    // Turned off while it runs, too.
    emit rig.tunnel.started("127.0.0.1:1080");
    ASSERT_TRUE(processUntil([&] { return rig.service.applied(); }));
    rig.service.setWanted(false);
    ASSERT_TRUE(processUntil([&] { return !rig.service.applied(); }));
    EXPECT_EQ(rig.settings->modeNow(), "'auto'");
    EXPECT_EQ(rig.failed.count(), 0);
}

TEST(SystemProxyService, PutsBackAtQuitAndWhatACrashLeftAtTheNextStart) {
    ServiceRig rig;
    ASSERT_TRUE(rig.started());
    rig.service.setWanted(true);
    emit rig.tunnel.started("127.0.0.1:1080");
    ASSERT_TRUE(processUntil([&] { return rig.service.applied(); }));
    rig.service.finish();
    EXPECT_EQ(rig.settings->modeNow(), "'auto'");
    EXPECT_FALSE(systemProxyRecordExists(rig.record));

    // A crash: the settings still point at the tunnel, the record is there.
    ASSERT_EQ(writeSystemProxyRecord(rig.record, gnomeRecord()), std::nullopt);
    rig.settings->mode = "'manual'";
    TunnelService tunnel;
    SystemProxyService next(
        tunnel, [s = rig.settings] { return std::make_unique<FakeProxy>(s); }, rig.record);
    next.start();
    ASSERT_TRUE(processUntil([&] { return next.unavailable().has_value(); }));
    EXPECT_EQ(rig.settings->modeNow(), "'auto'");
    EXPECT_FALSE(next.applied());
    EXPECT_FALSE(systemProxyRecordExists(rig.record));
}

void refusedChangeUndone(ServiceRig& rig);

TEST(SystemProxyService, UndoesARefusedChangeAndSaysWhy) {
    // Refused halfway, or at the first change (when putting back is
    // refused too, but nothing had changed).
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "at the first change" : "halfway");
        ServiceRig rig;
        (first ? rig.settings->refuseAll : rig.settings->refusePoint) = true;
        refusedChangeUndone(rig);
    }
}

void refusedChangeUndone(ServiceRig& rig) {
    ASSERT_TRUE(rig.started());
    QSignalSpy wanted(&rig.service, &SystemProxyService::wantedChanged);
    rig.service.setWanted(true);
    emit rig.tunnel.started("127.0.0.1:1080");
    ASSERT_TRUE(processUntil([&] { return rig.failed.count() == 1; }));
    EXPECT_TRUE(rig.failed.at(0).at(0).toString().contains("they are as they were"));
    EXPECT_EQ(rig.settings->modeNow(), "'auto'");
    EXPECT_FALSE(rig.service.applied());
    EXPECT_FALSE(rig.service.wanted()) << "the item unchecked";
    EXPECT_EQ(wanted.count(), 2);
    EXPECT_FALSE(systemProxyRecordExists(rig.record));
}

TEST(SystemProxyService, WhereItCannotBeDoneSaysSoAndChangesNothing) {
    ServiceRig rig;
    rig.settings->unavailable = Reason{"KDE keeps its own proxy settings"};
    ASSERT_TRUE(rig.started());
    EXPECT_EQ(*rig.service.unavailable(), "KDE keeps its own proxy settings");
    rig.service.setWanted(true);
    emit rig.tunnel.started("127.0.0.1:1080");
    EXPECT_EQ(rig.failed.count(), 1);
    QCoreApplication::processEvents();
    const std::lock_guard lock(rig.settings->mutex);
    EXPECT_EQ(rig.settings->points, 0);
    EXPECT_TRUE(SystemProxyService::manualSettings("127.0.0.1:1080")
                    .contains("git config --global http.proxy socks5h://127.0.0.1:1080"));
}

} // namespace
} // namespace corridex
