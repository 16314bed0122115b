#include "main/window_main.h"

#include "main/corridex_app.h"

#include <QApplication>
#include <QMetaObject>

namespace corridex {

int runWindow(int argc, char** argv, std::shared_ptr<const FactCollector> collector) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Corridex");
    QApplication::setOrganizationName("Ambervast");
    QApplication::setDesktopFileName("corridex");

    ScanSource source;
    source.collector = std::move(collector);
    CorridexApp app(std::move(source));
    // The window is built once the event loop runs, as when launching has
    // finished on the Mac.
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}

} // namespace corridex
