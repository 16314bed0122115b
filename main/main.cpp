// Process entry: the headless options, or the application and its window.
#include "corridex_app.h"
#include "display_check.h"
#include "headless_report.h"
#include "scan_report.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto handled = corridex::runHeadless(argc, argv)) {
        return *handled;
    }
    if (!corridex::hasDisplay()) {
        std::fputs("corridex: no display found; printing the text report instead.\n", stderr);
        std::fputs(corridex::reportText(corridex::runScan()).c_str(), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Corridex");
    QApplication::setOrganizationName("Ambervast");
    QApplication::setDesktopFileName("corridex");

    corridex::CorridexApp app;
    // The window is built once the event loop runs, as when launching has
    // finished on the Mac.
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}
