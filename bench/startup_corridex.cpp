// The real application, started as main does, quitting after its first frame.
// With --recorded the five commands answer at once from recorded macOS output,
// which leaves out the tools' own run time.
#include "corridex_app.h"
#include "first_frame.h"
#include "fixture_files.h"

#include <QMetaObject>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const bool recorded = argc > 1 && std::strcmp(argv[1], "--recorded") == 0;
    QApplication application(argc, argv);
    corridex::bench::FirstFrame firstFrame;
    std::unique_ptr<corridex::testing::FakeRunner> fake;
    if (recorded) {
        fake = std::make_unique<corridex::testing::FakeRunner>(
            corridex::testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    }
    corridex::CorridexApp app(fake ? fake->runner() : corridex::systemCommandRunner());
    QMetaObject::invokeMethod(&app, "applicationDidFinishLaunching", Qt::QueuedConnection);
    return QApplication::exec();
}
