#include "main/window_main.h"

#include "main/corridex_app.h"

#include <QApplication>
#include <QMetaObject>

namespace corridex {

int runWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Corridex");
    QApplication::setOrganizationName("Ambervast");
    QApplication::setDesktopFileName("corridex");

    CorridexApp app;
    // The window is built once the event loop runs, as when launching has
    // finished on the Mac.
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}

} // namespace corridex
