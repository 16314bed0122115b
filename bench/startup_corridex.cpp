// The real application, started as main does, quitting after its first frame.
#include "corridex_app.h"
#include "first_frame.h"

#include <QMetaObject>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    corridex::bench::FirstFrame firstFrame;
    corridex::CorridexApp app;
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}
