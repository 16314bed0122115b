#include "main/window_main.h"

#include "cli/stop_signals.h"
#include "main/corridex_app.h"
#include "main/menu_bar_shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

namespace corridex {
namespace {

std::vector<std::string> targetTexts(const std::vector<ProbeTarget>& targets) {
    std::vector<std::string> texts;
    texts.reserve(targets.size());
    for (const ProbeTarget& target : targets) {
        texts.push_back(target.text);
    }
    return texts;
}

} // namespace

int runWindow(int argc, char** argv, WindowRequest request) {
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

    if (request.menuBar && !QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fputs("corridex: no menu bar or tray to show the status item in; "
                   "opening the window instead.\n",
                   stderr);
        request.menuBar = false;
    }

    ScanSource source;
    source.collector = std::move(request.collector);
    if (!request.menuBar) {
        CorridexApp app(std::move(source), openRouteMonitor,
                        request.probeTargets.empty()
                            ? defaultProbeRun()
                            : probeRunFor(request.probeTargets, ProbeSettings{}),
                        request.probeTargets.empty() ? defaultProbeTargets()
                                                     : targetTexts(request.probeTargets));
        // The window is built once the event loop runs, as when launching
        // has finished on the Mac.
        QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
        return QApplication::exec();
    }
    CorridexApp app(std::move(source), openRouteMonitor,
                    probeRunFor(request.probeTargets, ProbeSettings{}),
                    targetTexts(request.probeTargets));
    MenuBarShell shell(app, probeRunFor(request.probeTargets, lightProbeSettings),
                       request.probeInterval,
                       systemLoginEntry(QCoreApplication::applicationFilePath().toStdString()));
    QMetaObject::invokeMethod(&shell, "start", Qt::QueuedConnection);
    return QApplication::exec();
}

} // namespace corridex
