#include "main/window_main.h"

#include "cli/stop_signals.h"
#include "main/corridex_app.h"

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>

namespace corridex {

int runWindow(int argc, char** argv, std::shared_ptr<const FactCollector> collector) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Corridex");
    QApplication::setOrganizationName("Ambervast");
    QApplication::setDesktopFileName("corridex");

    // SIGINT and SIGTERM close the application as closing its last window
    // does: quitting ends the running commands, and the exit status is 0.
    Cancellation stop;
    const StopSignals stopSignals(stop);
    QSocketNotifier stopped(stop.descriptor(), QSocketNotifier::Read);
    QObject::connect(&stopped, &QSocketNotifier::activated, &application, &QApplication::quit);

    ScanSource source;
    source.collector = std::move(collector);
    CorridexApp app(std::move(source));
    // The window is built once the event loop runs, as when launching has
    // finished on the Mac.
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}

} // namespace corridex
