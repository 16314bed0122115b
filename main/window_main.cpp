#include "main/window_main.h"

#include "app/probe_targets_setting.h"
#include "cli/stop_signals.h"
#include "cli/tunnel_password.h"
#include "main/corridex_app.h"
#include "main/menu_bar_shell.h"
#include "menubar/dock_presence.h"
#include "system/core_dumps.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>
#include <optional>

namespace corridex {

int runWindow(int argc, char** argv, std::shared_ptr<const FactCollector> collector,
              WindowRequest request) {
    // --menu-bar --tunnel: the password read as --tunnel reads it, before
    // any thread starts (the variable then gone from the environment).
    std::optional<TunnelSettings> commandLineTunnel;
    if (request.tunnel) {
        keepOutOfCoreDumps();
        auto read = settingsWithPasswords(*request.tunnel);
        if (const auto* reason = std::get_if<Reason>(&read)) {
            std::fputs(("corridex: " + reason->message + "\n").c_str(), stderr);
            return 2;
        }
        commandLineTunnel = std::move(std::get<TunnelSettings>(read));
        wipePasswords(std::get<TunnelSettings>(read)); // NOLINT(bugprone-use-after-move)
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Corridex");
    QApplication::setOrganizationName("Ambervast");
    QApplication::setDesktopFileName("corridex");

    // SIGINT and SIGTERM close the application as closing its last window
    // (or "Quit") does: quitting ends the running commands, and the exit
    // status is 0.
    Cancellation stop;
    const StopSignals stopSignals(stop);
    QSocketNotifier stopped(stop.descriptor(), QSocketNotifier::Read);
    QObject::connect(&stopped, &QSocketNotifier::activated, &application, &QApplication::quit);

    // At login the command-line program is started, as from a shell: it
    // hands the menu bar on to this one.
    ValueOrReason<std::shared_ptr<LoginItem>> login =
        systemLoginItem(QFileInfo(QCoreApplication::applicationFilePath())
                            .dir()
                            .filePath(QStringLiteral(CORRIDEX_COMMAND_LINE_PROGRAM))
                            .toStdString());
    // Opened at login by the system itself (the Mac's SMAppService), the
    // program has no arguments: the login item being on asks for the menu
    // bar. Opening the application then shows the window (the reopen).
    if (const auto* item = std::get_if<std::shared_ptr<LoginItem>>(&login);
        argc <= 1 && item != nullptr && (*item)->startsWithoutArguments() && (*item)->isOn()) {
        request.menuBar = true;
    }
    if (request.menuBar && !QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fputs("corridex: no menu bar or tray to show the status item in; "
                   "opening the window instead.\n",
                   stderr);
        request.menuBar = false;
    }

    ScanSource source;
    source.collector = std::move(collector);
    // The command line's targets for this run, else the ones kept in the
    // settings, else the defaults; all checked before they were given.
    std::vector<std::string> targets = request.probeTargets;
    if (targets.empty()) {
        targets = storedProbeTargets();
    }
    if (targets.empty()) {
        targets = defaultProbeTargets();
    }
    CorridexApp app(std::move(source), openRouteMonitor,
                    probeRunForTargets(targets, ProbeSettings{}), targets);
    // "Use all paths" on from the start when the command line asks for it,
    // or as it was left (it waits for the first scan's uplinks).
    if (commandLineTunnel) {
        app.tunnelSwitch().startWith(std::move(*commandLineTunnel));
        wipePasswords(*commandLineTunnel); // NOLINT(bugprone-use-after-move)
    } else {
        app.tunnelSwitch().restore();
    }
    if (!request.menuBar) {
        startAsRegularApplication(); // the bundle launches as an agent
        // The window is built once the event loop runs, as when launching
        // has finished on the Mac.
        QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
        return QApplication::exec();
    }
    MenuBarShell shell(app, probeRunForTargets(targets, lightProbeSettings), request.probeInterval,
                       std::move(login));
    QMetaObject::invokeMethod(&shell, "start", Qt::QueuedConnection);
    return QApplication::exec();
}

} // namespace corridex
