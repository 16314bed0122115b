// Not a test by itself: the program's system proxy service in a process of
// its own, for tests/system_proxy_gnome_test.py to quit, stop or kill. The
// real settings (this system's, the record in the user's state folder) and
// the real tunnel, its relay on a closed loopback port; lines on standard
// input: "on" (asked for, the tunnel started), "off" (the tunnel stopped),
// "quit". It prints what happens, a line each.
#include "app/system_proxy_service.h"
#include "tests/support/loopback_port.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

using namespace corridex;

namespace {

void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

TunnelSettings closedRelayTunnel() {
    TunnelSettings settings;
    settings.listen = {"127.0.0.1", 0};
    settings.relay = {"127.0.0.1", 9}; // discard: nothing listens in the test's machine
    settings.relayCaFile = CORRIDEX_TEST_CA;
    settings.login = {"me", "s3cret"};
    settings.uplinks = {testing::loopbackInterface()};
    settings.warmPerUplink = 0;
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TunnelService tunnel;
    SystemProxyService service(tunnel);
    QObject::connect(&service, &SystemProxyService::availabilityChanged, [](const QString& reason) {
        say(reason.isEmpty() ? "available" : "unavailable: " + reason);
    });
    QObject::connect(&service, &SystemProxyService::appliedChanged,
                     [](bool applied) { say(applied ? "applied" : "restored"); });
    QObject::connect(&service, &SystemProxyService::failed,
                     [](const QString& reason) { say("failed: " + reason); });
    QObject::connect(&tunnel, &TunnelService::started,
                     [](const QString& listening) { say("listening " + listening); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        service.finish();
        say("finished");
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "on") {
                service.setWanted(true);
                tunnel.start(closedRelayTunnel());
            } else if (line == "off") {
                tunnel.stop();
            } else if (line == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    service.start();
    return QCoreApplication::exec();
}
