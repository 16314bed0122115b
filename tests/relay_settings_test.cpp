// Relay settings and "Use all paths" under the offscreen platform: the
// dialog's refusals beside their fields, each uplink's role and cap kept and
// carried into the tunnel's settings, the menu's choice of a role, "Test relay" against the
// stand-in relay in each of the tunnel's states, the client file relay.sh writes imported (and bad
// ones refused), and the switch that starts the tunnel from the saved settings and remembers being
// on.
#include "app/relay_client_file.h"
#include "app/relay_settings.h"
#include "app/tunnel_switch.h"
#include "app/uplink_role_menu.h"
#include "main/corridex_app.h"
#include "main/relay_settings_dialog.h"
#include "main/window_keys.h"
#include "tests/support/fixture_files.h"
#include "tests/support/loopback_port.h"
#include "tests/support/process_until.h"
#include "tests/support/stand_in_relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace corridex {
namespace {

using testing::processUntil;
using testing::RelayAnswer;
using testing::StandInRelay;

// scripts/relay.sh with its arguments, its exit status: spawned, since a
// fork after threads start is what ThreadSanitizer cannot follow.
int relayScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"bash", CORRIDEX_SOURCE_DIR "/scripts/relay.sh"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "bash", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const RelayField everyField[] = {RelayField::relay,    RelayField::ca,   RelayField::user,
                                 RelayField::password, RelayField::mode, RelayField::port};

class Dialog : public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings().clear();
        dialog_ = std::make_unique<RelaySettingsDialog>();
        dialog_->show();
        ASSERT_TRUE(processUntil([&] { return dialog_->isVisible(); }));
    }

    // Fields a relay would take, the CA being the stand-in relay's.
    void fill(const std::string& relay, const std::string& ca, const std::string& user,
              const std::string& password) {
        dialog_->relayEdit()->setText(QString::fromStdString(relay));
        dialog_->trustChoice()->setCurrentIndex(ca == "system" ? 1 : 0);
        dialog_->caEdit()->setText(ca == "system" ? QString() : QString::fromStdString(ca));
        dialog_->userEdit()->setText(QString::fromStdString(user));
        dialog_->passwordEdit()->setText(QString::fromStdString(password));
    }

    void waitForWork(const std::function<void()>& begin) {
        QSignalSpy done(dialog_.get(), &RelaySettingsDialog::workDone);
        begin();
        ASSERT_TRUE(processUntil([&] { return done.count() == 1; }));
    }

    std::unique_ptr<RelaySettingsDialog> dialog_;
};

TEST_F(Dialog, EachRefusalShowsBesideItsFieldAndNothingIsKept) {
    const std::string ca = testing::standInRelayCa();
    struct Case {
        const char* what;
        std::string relay, ca, user;
        RelayField refused;
        const char* says;
    };
    const Case cases[] = {
        {"an address without a port", "relay.lab", ca, "me", RelayField::relay,
         "--relay takes HOST:PORT"},
        {"a CA file that is not there", "127.0.0.1:3129", "/nonexistent/ca.pem", "me",
         RelayField::ca, "cannot read the relay's CA certificates from /nonexistent/ca.pem"},
        {"no CA chosen", "127.0.0.1:3129", "", "me", RelayField::ca, "choose the CA file"},
        {"an empty user", "127.0.0.1:3129", ca, "", RelayField::user, "--relay-user takes a name"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        fill(one.relay, one.ca, one.user, "s3cret");
        waitForWork([&] { dialog_->saveNow(); });
        EXPECT_TRUE(dialog_->isVisible()) << "a refused form is not saved";
        for (const RelayField field : everyField) {
            QLabel* refusal = dialog_->refusal(field);
            if (field != one.refused) {
                EXPECT_FALSE(refusal->isVisible()) << refusal->text().toStdString();
                continue;
            }
            ASSERT_TRUE(refusal->isVisible());
            EXPECT_NE(refusal->text().toStdString().find(one.says), std::string::npos)
                << refusal->text().toStdString();
            // Beside its field: right beneath it, in its column, and told with it.
            QWidget* editor = dialog_->field(field);
            const QPoint fieldBottom = editor->mapTo(dialog_.get(), editor->rect().bottomLeft());
            const QPoint refusalTop = refusal->mapTo(dialog_.get(), refusal->rect().topLeft());
            EXPECT_GE(refusalTop.y(), fieldBottom.y());
            EXPECT_LT(refusalTop.y() - fieldBottom.y(), 16);
            EXPECT_EQ(editor->accessibleDescription(), refusal->text());
        }
    }
    EXPECT_FALSE(QSettings().contains("relay/address"));
}

// This test's process has no session bus: no keychain to keep the password
// in, which is said beside it, and nothing is saved.
TEST_F(Dialog, WithoutAKeychainItSaysSoAndSavesNothing) {
    QSignalSpy saved(dialog_.get(), &RelaySettingsDialog::saved);
    fill("127.0.0.1:3129", testing::standInRelayCa(), "me", "s3cret");
    waitForWork([&] { dialog_->saveNow(); });
    QLabel* refusal = dialog_->refusal(RelayField::password);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_TRUE(refusal->text().startsWith("the keychain did not answer"))
        << refusal->text().toStdString();
    EXPECT_FALSE(dialog_->testResult()->isVisible()) << "no \"Checking…\" left";
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(QSettings().contains("relay/address"));
}

TEST_F(Dialog, TestRelaySaysWhatTheTunnelSaysOfTheRelay) {
    StandInRelay relay(RelayAnswer::tunnel, "me", "s3cret");
    ASSERT_TRUE(relay.ok());
    testing::LoopbackPort closed(testing::LoopbackPort::Mode::refusing);
    ASSERT_TRUE(closed.ok());
    struct Case {
        const char* what;
        std::string target, ca, password;
        std::string sslCertFile; // for the system's trust store
        const char* says;
    };
    const Case cases[] = {
        {"ready",
         relay.target(),
         testing::standInRelayCa(),
         "s3cret",
         {},
         "Relay ready: TLS verified and the login accepted"},
        {"a wrong password",
         relay.target(),
         testing::standInRelayCa(),
         "wrong",
         {},
         "Relay login refused: the relay refuses the login (407"},
        {"a CA that did not sign it",
         relay.target(),
         testing::unrelatedCa(),
         "s3cret",
         {},
         "Relay untrusted: the relay's certificate was refused"},
        {"nothing listening",
         closed.target(),
         testing::standInRelayCa(),
         "s3cret",
         {},
         "Relay unreachable:"},
        // The system's store as OpenSSL finds it: SSL_CERT_FILE stands in.
        {"the system's store trusting it", relay.target(), "system", "s3cret",
         testing::standInRelayCa(), "Relay ready"},
        {"the system's store not trusting it", relay.target(), "system", "s3cret",
         testing::unrelatedCa(), "Relay untrusted"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        if (one.sslCertFile.empty()) {
            ::unsetenv("SSL_CERT_FILE");
        } else {
            ::setenv("SSL_CERT_FILE", one.sslCertFile.c_str(), 1);
        }
        fill(one.target, one.ca, "me", one.password);
        waitForWork([&] { dialog_->testRelayNow(); });
        const std::string said = dialog_->testResult()->text().toStdString();
        EXPECT_TRUE(said.starts_with(one.says)) << said;
        EXPECT_TRUE(dialog_->testResult()->isVisible());
        EXPECT_TRUE(dialog_->isVisible()) << "a test saves nothing";
    }
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_FALSE(QSettings().contains("relay/address"));
}

TEST_F(Dialog, ImportsTheClientFileRelayShWrites) {
    const QTemporaryDir work;
    const QString file = work.filePath("alice.json");
    const std::string ca = testing::standInRelayCa();
    ASSERT_EQ(relayScript({"client", file.toStdString(), "relay.example.org:3129", ca, "alice"}),
              0);

    waitForWork([&] { dialog_->importClientFile(file); });
    EXPECT_EQ(dialog_->relayEdit()->text(), "relay.example.org:3129");
    EXPECT_EQ(dialog_->userEdit()->text(), "alice");
    EXPECT_EQ(dialog_->trustChoice()->currentIndex(), 0);
    EXPECT_EQ(dialog_->caEdit()->text(), RelaySettingsDialog::importedCaPath());
    QFile kept(RelaySettingsDialog::importedCaPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    QFile original(QString::fromStdString(ca));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original.readAll());
    EXPECT_TRUE(dialog_->passwordEdit()->text().isEmpty()) << "the file holds no password";

    // "system" for a relay a public CA signed.
    ASSERT_EQ(relayScript({"client", file.toStdString(), "relay.example.org:443", "system", "bob"}),
              0);
    waitForWork([&] { dialog_->importClientFile(file); });
    EXPECT_EQ(dialog_->trustChoice()->currentIndex(), 1);
    EXPECT_EQ(dialog_->userEdit()->text(), "bob");

    // A file that is not one changes nothing and says why.
    const QString other = work.filePath("other.json");
    QFile bad(other);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"kind": "something else", "version": 1})");
    bad.close();
    waitForWork([&] { dialog_->importClientFile(other); });
    EXPECT_EQ(dialog_->userEdit()->text(), "bob");
    EXPECT_TRUE(dialog_->testResult()->text().startsWith("Cannot import: the file is not a "))
        << dialog_->testResult()->text().toStdString();
}

// The window's key opens the dialog over it, once however often it is
// pressed.
TEST(RelaySettingsKey, OpensTheDialogOverTheWindowOnce) {
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    CorridexApp app(ScanSource(fake.runner(), std::chrono::system_clock::now, {"en_US", "UTC"}),
                    [] { return RouteMonitorOpening{Reason{"not in this test"}}; });
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
    for (const QKeySequence& key : relaySettingsKeys()) {
        QTest::keySequence(app.window(), key);
        QTest::keySequence(app.window(), key);
    }
    ASSERT_TRUE(processUntil(
        [&] { return app.window()->findChildren<RelaySettingsDialog*>().size() == 1; }));
    auto* dialog = app.window()->findChild<RelaySettingsDialog*>();
    EXPECT_TRUE(dialog->isVisible());
    dialog->close(); // deleted on close
    ASSERT_TRUE(processUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return app.window()->findChild<RelaySettingsDialog*>() == nullptr;
    }));
}

TEST(RelayClientFile, IsReadBoundedAndChecked) {
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const auto withCa = [](const std::string& ca) {
        return R"({"kind": "corridex relay client", "version": 1, "relay": "r:1", "user": "u", "ca": )" +
               ca + "}";
    };
    const auto read = readRelayClientFile(withCa(nlohmann::json(pem).dump()));
    ASSERT_TRUE(std::holds_alternative<RelayClientFile>(read));
    EXPECT_EQ(std::get<RelayClientFile>(read).ca, pem);
    EXPECT_EQ(std::get<RelayClientFile>(read).relay, "r:1");
    struct Case {
        std::string text;
        const char* says;
    };
    const Case refused[] = {
        {"not json", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {R"({"kind": "corridex relay client", "version": 2})", "version is not 1"},
        {R"({"version": 1})", "not a Corridex relay client file"},
        {R"({"kind": "corridex relay client", "version": 1, "relay": "r:1", "ca": "system"})",
         "has no \"user\""},
        {R"({"kind": "corridex relay client", "version": 1, "relay": 5, "user": "u", "ca": "system"})",
         "has no \"relay\""},
        {withCa("\"plain text\""), "neither a PEM certificate nor \"system\""},
        {withCa("\"" + std::string(std::size_t{50} * 1024, 'A') + "\""), "\"ca\" is too long"},
        {std::string(maxRelayClientFile + 1, ' '), "longer than 64 KiB"},
    };
    for (const Case& one : refused) {
        const auto got = readRelayClientFile(one.text);
        ASSERT_TRUE(std::holds_alternative<Reason>(got)) << one.says;
        EXPECT_NE(std::get<Reason>(got).message.find(one.says), std::string::npos)
            << std::get<Reason>(got).message;
    }
}

// The switch over a status whose scan has ended, the settings given by the
// test as the keychain and QSettings would.
class Switch : public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings().clear();
        status_ = std::make_unique<NetworkStatus>(
            ScanSource(fake_.runner(), std::chrono::system_clock::now, {"en_US", "UTC"}),
            ProbeRun{}, [] { return RouteMonitorOpening{Reason{"not in this test"}}; });
        QSignalSpy scanned(status_.get(), &NetworkStatus::scanReady);
        status_->scanNow();
        ASSERT_TRUE(processUntil([&] { return scanned.count() == 1; }));
    }

    TunnelSettings over(const std::string& relay) const {
        TunnelSettings settings;
        settings.listen = {"127.0.0.1", 0};
        settings.relay = *parseAuthority(relay);
        settings.relayCaFile = testing::standInRelayCa();
        settings.login = {"me", "s3cret"};
        settings.uplinks = {testing::loopbackInterface()};
        settings.warmPerUplink = 0;
        return settings;
    }

    testing::FakeRunner fake_{testing::ToolOutputs::fromFixtures("vpn-wireguard-utun")};
    std::unique_ptr<NetworkStatus> status_;
};

TEST_F(Switch, StartsAndStopsTheTunnelAndIsRemembered) {
    StandInRelay relay(RelayAnswer::tunnel, "me", "s3cret");
    ASSERT_TRUE(relay.ok());
    int reads = 0;
    TunnelSwitch tunnelSwitch(*status_, [&](const TunnelSwitch::SettingsReady& done) {
        ++reads;
        done(over(relay.target()));
    });
    QSignalSpy switched(&tunnelSwitch, &TunnelSwitch::switched);
    QSignalSpy started(&status_->tunnel(), &TunnelService::started);
    QSignalSpy stopped(&status_->tunnel(), &TunnelService::stopped);

    tunnelSwitch.setOn(true);
    ASSERT_TRUE(processUntil([&] { return started.count() == 1; }));
    EXPECT_TRUE(tunnelSwitch.on());
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(storedUseAllPaths());

    // New settings saved: the running tunnel starts again with them.
    tunnelSwitch.settingsChanged();
    ASSERT_TRUE(processUntil([&] { return started.count() == 2; }));
    EXPECT_EQ(reads, 2);

    tunnelSwitch.setOn(false);
    ASSERT_TRUE(processUntil([&] { return stopped.count() == 2 && !status_->tunnel().running(); }));
    EXPECT_FALSE(storedUseAllPaths());
    ASSERT_EQ(switched.count(), 2);
    EXPECT_TRUE(switched.at(0).at(0).toBool());
    EXPECT_FALSE(switched.at(1).at(0).toBool());

    // Left on, the next start of the program starts it.
    storeUseAllPaths(true);
    TunnelSwitch atLogin(
        *status_, [&](const TunnelSwitch::SettingsReady& done) { done(over(relay.target())); });
    atLogin.restore();
    ASSERT_TRUE(processUntil([&] { return started.count() == 3; }));
    EXPECT_TRUE(atLogin.on());
    atLogin.setOn(false);
    ASSERT_TRUE(processUntil([&] { return !status_->tunnel().running(); }));
}

TEST_F(Switch, ATunnelThatCannotStartTurnsItOffForThisRunAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(const TunnelSwitch::SettingsReady&)> source;
        const char* says;
    };
    const Case cases[] = {
        {"no password kept",
         [](const TunnelSwitch::SettingsReady& done) {
             done(Reason{"no relay password is kept in the keychain"});
         },
         "no relay password"},
        {"a CA file that is not there",
         [this](const TunnelSwitch::SettingsReady& done) {
             TunnelSettings settings = over("127.0.0.1:9");
             settings.relayCaFile = "/nonexistent/ca.pem";
             done(settings);
         },
         "/nonexistent/ca.pem"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        TunnelSwitch tunnelSwitch(*status_, one.source);
        QSignalSpy refused(&tunnelSwitch, &TunnelSwitch::refused);
        tunnelSwitch.setOn(true);
        ASSERT_TRUE(processUntil([&] { return refused.count() == 1; }));
        EXPECT_NE(refused.at(0).at(0).toString().toStdString().find(one.says), std::string::npos)
            << refused.at(0).at(0).toString().toStdString();
        EXPECT_FALSE(tunnelSwitch.on());
        EXPECT_TRUE(storedUseAllPaths()) << "the user's choice stays for the next start";
    }
}

// The dialog offering two uplinks, the second a phone's tether.
class UplinkFields : public Dialog {
  protected:
    void SetUp() override {
        QSettings().clear();
        dialog_ = std::make_unique<RelaySettingsDialog>(
            nullptr, std::vector<UplinkRoleChoice>{{"en0", UplinkRole::primary, false},
                                                   {"usb0", UplinkRole::backup, true}});
        dialog_->show();
        ASSERT_TRUE(processUntil([&] { return dialog_->isVisible(); }));
    }
};

TEST_F(UplinkFields, ABadCapIsRefusedBesideItsUplinksField) {
    fill("127.0.0.1:3129", "system", "me", "s3cret");
    dialog_->capEdit("usb0")->setText("5XB");
    waitForWork([&] { dialog_->saveNow(); });
    EXPECT_TRUE(dialog_->isVisible()) << "a refused form is not saved";
    QLabel* refusal = dialog_->refusal(RelayField::cap);
    ASSERT_TRUE(refusal->isVisible());
    EXPECT_NE(refusal->text().toStdString().find("--cap takes INTERFACE:SIZE"), std::string::npos)
        << refusal->text().toStdString();
    EXPECT_NE(refusal->text().toStdString().find("usb0:5XB"), std::string::npos)
        << "it names the uplink: " << refusal->text().toStdString();
    // Beneath the last uplink's row, whose cap it is, and told with that field.
    QLineEdit* editor = dialog_->capEdit("usb0");
    const QPoint fieldBottom = editor->mapTo(dialog_.get(), editor->rect().bottomLeft());
    const QPoint refusalTop = refusal->mapTo(dialog_.get(), refusal->rect().topLeft());
    EXPECT_GE(refusalTop.y(), fieldBottom.y());
    EXPECT_LT(refusalTop.y() - fieldBottom.y(), 16);
    EXPECT_EQ(editor->accessibleDescription(), refusal->text());
    EXPECT_TRUE(dialog_->capEdit("en0")->accessibleDescription().isEmpty());
    for (const RelayField field : {RelayField::relay, RelayField::role, RelayField::capPeriod}) {
        EXPECT_FALSE(dialog_->refusal(field)->isVisible());
    }
    EXPECT_FALSE(QSettings().contains("uplinks/caps/usb0"));
}

TEST_F(UplinkFields, RolesCapsAndTheirPeriodAreKeptAndReachTheTunnelsSettings) {
    // The tether shows as starting backup; each choice is named for screen readers.
    EXPECT_EQ(dialog_->roleChoice("usb0")->currentData().toString(), "backup");
    EXPECT_EQ(dialog_->roleChoice("en0")->currentData().toString(), "primary");
    EXPECT_EQ(dialog_->roleChoice("en0")->accessibleName(), "en0's role");
    EXPECT_EQ(dialog_->capEdit("usb0")->accessibleName(), "usb0's data cap");
    EXPECT_EQ(dialog_->roleChoice("en9"), nullptr);

    fill("127.0.0.1:3129", "system", "me", "s3cret");
    dialog_->roleChoice("en0")->setCurrentIndex(dialog_->roleChoice("en0")->findData("never"));
    dialog_->capEdit("usb0")->setText(" 2GB ");
    dialog_->capPeriodChoice()->setCurrentIndex(dialog_->capPeriodChoice()->findData("month"));
    dialog_->capDayEdit()->setValue(15);
    const RelaySettings shown = dialog_->shown();
    // The tether's backup is the one it starts as: no choice to keep.
    EXPECT_EQ(shown.roles, (std::map<std::string, std::string>{{"en0", "never"}}));
    EXPECT_EQ(shown.caps, (std::map<std::string, std::string>{{"usb0", "2GB"}}));
    EXPECT_EQ(shown.capPeriod, "month:15");

    storeRelaySettings(shown);
    const RelaySettings kept = storedRelaySettings();
    EXPECT_EQ(kept.roles, shown.roles);
    EXPECT_EQ(kept.caps, shown.caps);
    EXPECT_EQ(kept.capPeriod, "month:15");
    // What saved_relay starts "Use all paths" with: the roles name no
    // uplink to use alone, so the tunnel still takes the scan's.
    const CheckedRelayForm form = checkRelayForm(kept, "s3cret", false);
    ASSERT_TRUE(form.refusals.empty()) << form.refusals.front().reason;
    EXPECT_TRUE(form.settings.uplinks.empty());
    EXPECT_EQ(form.settings.roles, (std::map<std::string, UplinkRole>{{"en0", UplinkRole::never}}));
    EXPECT_EQ(form.settings.caps, (std::vector<UplinkCap>{{"usb0", 2'000'000'000}}));
    EXPECT_EQ(form.settings.capPeriod, (CapPeriod{CapPeriod::Length::month, 15}));

    // Shown again as kept, and a daily period said as the option says it.
    RelaySettingsDialog again(nullptr, uplinkRoleChoices(nullptr, nullptr, kept));
    EXPECT_EQ(again.roleChoice("en0")->currentData().toString(), "never");
    EXPECT_EQ(again.capEdit("usb0")->text(), "2GB");
    EXPECT_EQ(again.capDayEdit()->value(), 15);
    again.capPeriodChoice()->setCurrentIndex(again.capPeriodChoice()->findData("day"));
    EXPECT_FALSE(again.capDayEdit()->isEnabled());
    EXPECT_EQ(again.shown().capPeriod, "day");
}

// The fields the dialog's choices cannot make wrong (a saved period, a
// role) are refused by the options' own checks all the same.
TEST(RelayForm, EachUplinksRoleCapAndThePeriodAreCheckedAsTheirOptions) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> roles, caps;
        std::string period;
        RelayField refused;
        std::string interface;
        const char* says;
    };
    const Case cases[] = {
        {"a bad period", {}, {}, "month:40", RelayField::capPeriod, "", "--cap-period takes day"},
        {"a bad size", {}, {{"en5", "20 MB"}}, "day", RelayField::cap, "en5", "--cap takes"},
        {"a size too large",
         {},
         {{"en5", "9999999GB"}},
         "day",
         RelayField::cap,
         "en5",
         "--cap takes"},
        {"a role it has not",
         {{"en5", "sometimes"}},
         {},
         "day",
         RelayField::role,
         "en5",
         "--uplink takes INTERFACE"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        RelaySettings fields;
        fields.relay = "127.0.0.1:3129";
        fields.ca = "system";
        fields.user = "me";
        fields.roles = one.roles;
        fields.caps = one.caps;
        fields.capPeriod = one.period;
        const CheckedRelayForm form = checkRelayForm(fields, "s3cret", false);
        ASSERT_EQ(form.refusals.size(), 1U);
        EXPECT_EQ(form.refusals[0].field, one.refused);
        EXPECT_EQ(form.refusals[0].interface, one.interface);
        EXPECT_NE(form.refusals[0].reason.find(one.says), std::string::npos)
            << form.refusals[0].reason;
    }
}

// The menu's "Uplink roles": the running tunnel's roles, else the scan's
// uplinks and the saved ones; a choice is kept, even the one it starts as.
TEST_F(Switch, TheMenusRoleChoiceIsKeptAndShown) {
    const NetworkFacts& facts = status_->lastScan()->facts;
    RelaySettings saved;
    saved.roles = {{"usb9", "never"}};
    const auto offered = uplinkRoleChoices(nullptr, &facts, saved);
    ASSERT_GE(offered.size(), 2U) << "the scan's uplinks, then the saved one";
    EXPECT_EQ(offered.back().interface, "usb9");
    EXPECT_EQ(offered.back().role, UplinkRole::never);
    EXPECT_EQ(offered.front().role, UplinkRole::primary);

    TunnelStats stats;
    stats.uplinks.resize(1);
    stats.uplinks[0].interface = "en5";
    stats.uplinks[0].role = UplinkRole::backup;
    const auto running = uplinkRoleChoices(&stats, &facts, saved);
    ASSERT_EQ(running.size(), 1U);
    EXPECT_EQ(running[0].interface, "en5");
    EXPECT_EQ(running[0].role, UplinkRole::backup);

    storeRelaySettings(saved);
    chooseUplinkRole(offered.front().interface, UplinkRole::backup);
    chooseUplinkRole("usb9", UplinkRole::primary);
    const RelaySettings kept = storedRelaySettings();
    EXPECT_EQ(kept.roles, (std::map<std::string, std::string>{{offered.front().interface, "backup"},
                                                              {"usb9", "primary"}}));
    const auto after = uplinkRoleChoices(nullptr, &facts, kept);
    EXPECT_EQ(after.front().role, UplinkRole::backup);
    EXPECT_EQ(after.back().role, UplinkRole::primary);
    // Kept as the tunnel's: the form takes the menu's roles.
    RelaySettings fields = kept;
    fields.relay = "127.0.0.1:3129";
    fields.ca = "system";
    fields.user = "me";
    const CheckedRelayForm form = checkRelayForm(fields, "s3cret", false);
    ASSERT_TRUE(form.refusals.empty()) << form.refusals.front().reason;
    EXPECT_EQ(form.settings.roles.at("usb9"), UplinkRole::primary);
}

} // namespace
} // namespace corridex

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, imported files and keychain of the tests' own, never the
    // user's: no session bus, so the keychain is not reached.
    const QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication application(argc, argv);
    QApplication::setOrganizationName("CorridexTests");
    QApplication::setApplicationName("relay_settings_tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
