// Renders the status item's menu, opened on a real X server (Xvfb, the xcb
// platform), after a scan of a Mac with a VPN tunnel and a probe answered
// from recorded results: the item's icon on a menu-bar strip with the menu
// below it (docs/menu-bar.png); given a second name, the same with the
// tunnel on after a minute of readings of two uplinks (docs/menu-bar-tunnel.png).
#include "menubar/status_icons.h"
#include "menubar/status_item.h"
#include "tests/support/fixture_files.h"
#include "tests/support/recorded_probe.h"
#include "tests/support/tunnel_readings.h"
#include "ui/qt_theme.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace corridex;

namespace {

// The menu opened below the item's icon on a menu-bar strip, saved as name.
bool saveMenu(StatusItem& item, const char* name) {
    item.menu().popup(QPoint(200, 40));
    if (!QTest::qWaitForWindowExposed(&item.menu())) {
        std::fputs("menu_bar_screenshot: the menu was not shown\n", stderr);
        return false;
    }
    QTest::qWait(100);
    const QPixmap menu = item.menu().grab();
    const int strip = 28;
    const int margin = 16;
    QPixmap picture(menu.width() + 2 * margin, strip + menu.height() + margin);
    picture.fill(toQColor(Theme::bg));
    QPainter painter(&picture);
    painter.fillRect(0, 0, picture.width(), strip, toQColor(Theme::panel));
    const QIcon icon = statusIcon(item.state(), item.tunnelState());
    painter.drawPixmap(margin + 8, (strip - 18) / 2, icon.pixmap(18, 18));
    painter.drawPixmap(margin, strip, menu);
    painter.end();
    if (!picture.save(QString::fromLocal8Bit(name))) {
        std::fprintf(stderr, "menu_bar_screenshot: cannot write %s\n", name);
        return false;
    }
    item.menu().hide();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs(
            "usage: menu_bar_screenshot MENU-BAR.png [MENU-BAR-TUNNEL.png] (on an X display)\n",
            stderr);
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
    if (!saveMenu(item, argv[1])) {
        return 1;
    }
    if (argc == 3) {
        const auto start = TunnelRates::Clock::now() - std::chrono::seconds(60);
        int second = 0;
        for (const testing::TunnelReading& reading : testing::twoUplinkReadings(60)) {
            status.tunnel().record(reading.stats, reading.events,
                                   start + std::chrono::seconds(second++));
        }
        item.setUseAllPaths(true);
        if (!saveMenu(item, argv[2])) {
            return 1;
        }
    }
    return 0;
}
