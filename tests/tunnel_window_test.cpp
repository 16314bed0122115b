// The tunnel section in the real window, fed through the tunnel service's
// signals with figures of two uplinks that no network makes: the chart
// draws both uplinks' lines, the state, totals and events follow the
// service, the switch shows "Use all paths" without asking for a change and
// says what the user asks, and every control is named and reached by Tab.
#include "main/corridex_app.h"
#include "tests/support/fixture_files.h"
#include "tests/support/tunnel_readings.h"
#include "ui/qt_theme.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace corridex {
namespace {

using namespace std::chrono_literals;

// The readings of a minute, a second apart, the last now.
void feedTwoUplinks(TunnelService& tunnel) {
    const auto start = TunnelRates::Clock::now() - 60s;
    int second = 0;
    for (const testing::TunnelReading& reading : testing::twoUplinkReadings(60)) {
        tunnel.record(reading.stats, reading.events, start + std::chrono::seconds(second++));
    }
}

// The pixels of the chart's plot close to colour.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                24) {
                ++count;
            }
        }
    }
    return count;
}

class TunnelWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_ = std::make_unique<testing::FakeRunner>(
            testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
        app_ = std::make_unique<CorridexApp>(ScanSource(fake_->runner()), [] {
            return RouteMonitorOpening(Reason{"not in this test"});
        });
        app_->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->window()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app_->tunnelSection()->isVisible(); }, 30'000));
    }
    void TearDown() override { app_.reset(); }

    std::unique_ptr<testing::FakeRunner> fake_;
    std::unique_ptr<CorridexApp> app_;
};

TEST_F(TunnelWindow, TheChartDrawsBothUplinksFromTheServicesFigures) {
    TunnelSection* section = app_->tunnelSection();
    EXPECT_EQ(section->stateLine()->text(), "Tunnel: off");
    RateChart* chart = section->chart();
    const QColor first = uplinkColor(0);
    const QColor second = uplinkColor(1);
    {
        const QImage idle = chart->grab().toImage();
        EXPECT_EQ(pixelsNear(idle, chart->plotArea(), first), 0);
        EXPECT_EQ(
            idle.pixelColor(chart->plotArea().topLeft() + QPoint(3, chart->plotArea().height() / 8))
                .rgb(),
            toQColor(Theme::bg).rgb())
            << "dark like the page";
    }

    feedTwoUplinks(app_->status().tunnel());
    QApplication::processEvents();
    EXPECT_EQ(section->stateLine()->text(),
              "Tunnel: 2 uplinks \u00b7 \u2193 4.5 MB/s \u2191 225 kB/s");
    EXPECT_TRUE(section->relayLine()->text().contains("127.0.0.1:1080"));
    EXPECT_TRUE(section->totals()->text().startsWith("Carried \u2193 270 MB"));
    // The last events, the newest first.
    const QStringList events = section->events()->text().split('\n');
    ASSERT_EQ(events.size(), 2) << section->events()->text().toStdString();
    EXPECT_TRUE(events[0].endsWith(" uplink back up1: the relay answers by up1 again"));
    EXPECT_TRUE(events[1].endsWith(" uplink out up1: no answer from the relay by up1"));
    // The scale fits 3.15 MB/s: 5 MB/s at the top.
    EXPECT_DOUBLE_EQ(chart->ceiling(), 5'000'000);

    app_->window()->findChild<QScrollArea*>()->ensureWidgetVisible(section->chart());
    QApplication::processEvents();
    // The real window's pixels, where the chart is in it.
    const QImage window = app_->window()->grab().toImage();
    const QRect plot(chart->mapTo(app_->window(), chart->plotArea().topLeft()),
                     chart->plotArea().size());
    ASSERT_TRUE(window.rect().contains(plot)) << "the chart is in view";
    const int firstPixels = pixelsNear(window, plot, first);
    const int secondPixels = pixelsNear(window, plot, second);
    // A minute of a five-minute span: a line a fifth of the plot wide, two
    // pixels thick.
    EXPECT_GT(firstPixels, plot.width() / 5) << "up0's line";
    EXPECT_GT(secondPixels, plot.width() / 5) << "up1's line";
    // up0 (3.15 MB/s) is drawn above up1 (1.575 MB/s): at the right edge,
    // the first colour's topmost pixel is higher.
    const auto topmost = [&](const QColor& colour) {
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            for (int x = plot.right() - plot.width() / 10; x <= plot.right(); ++x) {
                if (pixelsNear(window, QRect(x, y, 1, 1), colour) == 1) {
                    return y;
                }
            }
        }
        return plot.bottom() + 1;
    };
    EXPECT_LT(topmost(first), topmost(second));
    EXPECT_NEAR(topmost(first) - plot.top(), plot.height() * (1 - 3.15 / 5), 6);

    // The same figures the menu bar reads: one source.
    EXPECT_EQ(app_->status().tunnel().rates().uplinks().size(), 2U);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(section->chart())->text(QAccessible::Description),
        "Now: up0 3.1 MB/s, up1 1.6 MB/s");
}

TEST_F(TunnelWindow, TheSwitchShowsTheTunnelAndSaysWhatTheUserAsks) {
    TunnelSection* section = app_->tunnelSection();
    QSignalSpy toggled(section, &TunnelSection::useAllPathsToggled);
    QSignalSpy settings(section, &TunnelSection::relaySettingsRequested);
    QSignalSpy test(section, &TunnelSection::pathTestRequested);
    QCheckBox* useAll = section->useAllPaths();
    EXPECT_FALSE(useAll->isChecked());
    // Shown as the tunnel is, asking nothing.
    section->setUseAllPaths(true);
    EXPECT_TRUE(useAll->isChecked());
    section->setUseAllPaths(false);
    EXPECT_EQ(toggled.count(), 0);

    // By keyboard: Tab from the probe's targets reaches the switch, the
    // relay's settings and the path test; Space works each.
    app_->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app_->window()));
    app_->probeSection()->targetsButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), useAll);
    QTest::keyClick(useAll, Qt::Key_Space);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), section->settingsButton());
    QTest::keyClick(section->settingsButton(), Qt::Key_Space);
    EXPECT_EQ(settings.count(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), section->testButton());
    QTest::keyClick(section->testButton(), Qt::Key_Space);
    EXPECT_EQ(test.count(), 1);
    // With no relay set up, the test says so beside its button and sends
    // nothing.
    auto* answer = section->findChild<QLabel*>("pathTestAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->isVisibleTo(section));
    EXPECT_TRUE(answer->text().startsWith("The paths could not be tested: no relay is set up"))
        << answer->text().toStdString();
    EXPECT_FALSE(app_->status().pathTest().running());
    // Its steps turn the button into the test's cancel, its answer back.
    section->showPathTestStep(2, 7, "download by en0");
    EXPECT_EQ(section->testButton()->text(), "Cancel test");
    EXPECT_EQ(answer->text(), "Testing the paths, step 2 of 7: download by en0\u2026");
    section->showPathTestAnswer("Every uplink carries MPTCP.");
    EXPECT_EQ(section->testButton()->text(), "Test paths");

    // Named for screen readers: a heading, a check box with its state.
    auto* heading = section->findChild<QLabel*>();
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(heading)->role(), QAccessible::Heading);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(heading)->text(QAccessible::Name), "Tunnel");
    section->setUseAllPaths(true);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(useAll);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), "Use all paths");
    EXPECT_TRUE(box->state().checked);

    // It shows "Use all paths" as the switch has it, as the menu bar does.
    emit app_->tunnelSwitch().switched(false);
    EXPECT_FALSE(useAll->isChecked());
    emit app_->tunnelSwitch().switched(true);
    EXPECT_TRUE(useAll->isChecked());
    // Given figures, then stopped: the state goes off with the tunnel.
    feedTwoUplinks(app_->status().tunnel());
    EXPECT_NE(section->stateLine()->text(), "Tunnel: off");
    app_->status().stopTunnel();
    QApplication::processEvents();
    EXPECT_EQ(section->stateLine()->text(), "Tunnel: off");
}

// The sections are built after the window's first frame. "Test paths"
// asked before them (the slot is public: keys and other views may call it)
// builds them and answers there; they go under the page once, in order.
TEST(TunnelWindowBeforeItsSections, TestPathsAskedFirstAnswersInTheTunnelSection) {
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    CorridexApp app(ScanSource(fake.runner()),
                    [] { return RouteMonitorOpening(Reason{"not in this test"}); });
    app.applicationDidFinishLaunching();
    ASSERT_EQ(app.tunnelSection(), nullptr); // no event has run: before the first frame
    app.testPaths();
    ASSERT_NE(app.tunnelSection(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.tunnelSection()->isVisible(); }, 30'000));
    auto* answer = app.tunnelSection()->findChild<QLabel*>("pathTestAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return answer->text().startsWith("The paths could not be tested: no relay is set up");
    })) << answer->text().toStdString();
    EXPECT_TRUE(answer->isVisible());
    EXPECT_FALSE(app.status().pathTest().running());

    QWidget* column = app.stack()->parentWidget();
    auto* layout = qobject_cast<QVBoxLayout*>(column->layout());
    ASSERT_NE(layout, nullptr);
    const int page = layout->indexOf(app.stack());
    EXPECT_EQ(layout->indexOf(app.probeSection()), page + 1);
    EXPECT_EQ(layout->indexOf(app.tunnelSection()), page + 2);
    EXPECT_EQ(column->findChildren<TunnelSection*>().size(), 1);
}

} // namespace
} // namespace corridex
