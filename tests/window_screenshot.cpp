// Renders the real window, fed the recorded output of a Mac with a VPN tunnel,
// under the offscreen platform and saves it as a PNG (docs/window.png).
#include "corridex_app.h"
#include "fixture_files.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: window_screenshot OUTPUT.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    corridex::testing::FakeRunner fake(
        corridex::testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    corridex::CorridexApp app(corridex::ScanSource(fake.runner()));
    app.applicationDidFinishLaunching();
    if (!QTest::qWaitForWindowExposed(app.window()) || !QTest::qWaitFor([&] {
            return fake.calls().size() == 5 && !app.scheduler().running() &&
                   !app.pageUpdatePending();
        })) {
        std::fputs("window_screenshot: the window was not shown\n", stderr);
        return 1;
    }
    QCoreApplication::processEvents();
    if (!app.window()->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
