// Renders the status item's menu, opened on a real X server (Xvfb, the xcb
// platform), after a scan of a Mac with a VPN tunnel and a probe answered
// from recorded results: the item's icon on a menu-bar strip with the menu
// below it (docs/menu-bar.png).
#include "menubar/status_icons.h"
#include "menubar/status_item.h"
#include "tests/support/fixture_files.h"
#include "tests/support/recorded_probe.h"
#include "ui/qt_theme.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace corridex;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: menu_bar_screenshot MENU-BAR.png (on an X display)\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    NetworkStatus status(ScanSource(fake.runner()), testing::recordedProbe,
                         [] { return RouteMonitorOpening{Reason{"not here"}}; });
    status.probeRegularly(testing::recordedProbe, std::chrono::hours(1));
    StatusItem item(status, Reason{"not here"});
    QSignalSpy probed(&status, &NetworkStatus::probeReady);
    status.start();
    if (!QTest::qWaitFor([&] { return probed.count() == 1; })) {
        std::fputs("menu_bar_screenshot: no probe\n", stderr);
        return 1;
    }
    item.menu().popup(QPoint(200, 40));
    if (!QTest::qWaitForWindowExposed(&item.menu())) {
        std::fputs("menu_bar_screenshot: the menu was not shown\n", stderr);
        return 1;
    }
    QTest::qWait(100);
    const QPixmap menu = item.menu().grab();
    const int strip = 28;
    const int margin = 16;
    QPixmap picture(menu.width() + 2 * margin, strip + menu.height() + margin);
    picture.fill(toQColor(Theme::bg));
    QPainter painter(&picture);
    painter.fillRect(0, 0, picture.width(), strip, toQColor(Theme::panel));
    const QIcon icon = statusIcon(item.state());
    painter.drawPixmap(margin + 8, (strip - 18) / 2, icon.pixmap(18, 18));
    painter.drawPixmap(margin, strip, menu);
    painter.end();
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "menu_bar_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
