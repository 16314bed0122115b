// One step of the keychain test (tests/relay_keychain_test.py runs each in
// a process of its own, inside a session bus and a Secret Service of the
// test's own): the relay's password stored and read back through
// QtKeychain, by the dialog's Save and by what "Use all paths" reads.
// Exit status 0 when the step did what it should, 1 otherwise, saying why.
#include "app/relay_settings.h"
#include "main/relay_keychain.h"
#include "main/relay_settings_dialog.h"
#include "main/saved_relay.h"
#include "tests/support/process_until.h"
#include "tests/support/stand_in_relay.h"

#include <QApplication>
#include <QSignalSpy>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace {

using corridex::Reason;
using corridex::ValueOrReason;

int failed(const std::string& why) {
    std::fprintf(stderr, "relay_keychain_check: %s\n", why.c_str());
    return 1;
}

// The password the keychain holds now, or why none.
ValueOrReason<std::string> kept(QObject& context) {
    std::optional<ValueOrReason<std::string>> read;
    corridex::readRelayPassword(&context,
                                [&](const ValueOrReason<std::string>& got) { read = got; });
    if (!corridex::testing::processUntil([&] { return read.has_value(); })) {
        return Reason{"the keychain did not answer in time"};
    }
    return *read;
}

int expectKept(QObject& context, const std::string& password) {
    auto read = kept(context);
    if (const auto* reason = std::get_if<Reason>(&read)) {
        return failed("reading: " + reason->message);
    }
    return std::get<std::string>(read) == password ? 0 : failed("read back another password");
}

int store(QObject& context, const std::string& password) {
    std::optional<std::optional<Reason>> stored;
    corridex::storeRelayPassword(&context, password,
                                 [&](const std::optional<Reason>& failure) { stored = failure; });
    if (!corridex::testing::processUntil([&] { return stored.has_value(); })) {
        return failed("the keychain did not answer in time");
    }
    return *stored ? failed("storing: " + (*stored)->message) : 0;
}

// The dialog's Save with every field usable.
int saveInDialog(const std::string& password) {
    corridex::RelaySettingsDialog dialog;
    dialog.show();
    dialog.relayEdit()->setText("127.0.0.1:3129");
    dialog.caEdit()->setText(QString::fromStdString(corridex::testing::standInRelayCa()));
    dialog.userEdit()->setText("alice");
    dialog.passwordEdit()->setText(QString::fromStdString(password));
    QSignalSpy saved(&dialog, &corridex::RelaySettingsDialog::saved);
    dialog.saveNow();
    if (!corridex::testing::processUntil([&] { return saved.count() == 1; })) {
        return failed(
            "not saved: " + dialog.refusal(corridex::RelayField::password)->text().toStdString() +
            dialog.testResult()->text().toStdString());
    }
    return corridex::storedRelaySettings().user == "alice" ? 0 : failed("the user was not kept");
}

// What "Use all paths" starts the tunnel with.
int switchReads(QObject& context, const std::string& password) {
    std::optional<ValueOrReason<corridex::TunnelSettings>> read;
    corridex::readSavedTunnelSettings(
        &context, [&](ValueOrReason<corridex::TunnelSettings> got) { read = std::move(got); });
    if (!corridex::testing::processUntil([&] { return read.has_value(); })) {
        return failed("the saved settings were not read in time");
    }
    if (const auto* reason = std::get_if<Reason>(&*read)) {
        return failed(reason->message);
    }
    const auto& settings = std::get<corridex::TunnelSettings>(*read);
    if (settings.login.user != "alice" || settings.relay.port != 3129) {
        return failed("the saved fields were not read");
    }
    return settings.login.password == password ? 0 : failed("another password");
}

int run(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("CorridexTests");
    QApplication::setApplicationName("relay_keychain_check");
    // The test's password comes in the environment, as no secret comes on a
    // command line.
    const char* given = std::getenv("CORRIDEX_TEST_KEYCHAIN_PASSWORD");
    if (argc != 2 || given == nullptr) {
        return failed("usage: CORRIDEX_TEST_KEYCHAIN_PASSWORD=… relay_keychain_check "
                      "store|read|absent|dialog|switch");
    }
    const std::string step = argv[1];
    const std::string password = given;
    QObject context;
    if (step == "store") {
        return store(context, password);
    }
    if (step == "read") {
        return expectKept(context, password);
    }
    if (step == "absent") {
        auto read = kept(context);
        const auto* reason = std::get_if<Reason>(&read);
        return reason != nullptr && reason->message.find("no relay password") != std::string::npos
                   ? 0
                   : failed("a password was found, or the keychain failed otherwise");
    }
    if (step == "dialog") {
        return saveInDialog(password);
    }
    if (step == "switch") {
        return switchReads(context, password);
    }
    return failed("unknown step " + step);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}
