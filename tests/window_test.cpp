// The window under the offscreen platform, fed recorded macOS output.
#include "app/probe_targets_setting.h"
#include "main/corridex_app.h"
#include "main/menu_bar_shell.h"
#include "main/probe_targets_dialog.h"
#include "main/window_keys.h"
#include "scanner/linux/linux_collector.h"
#include "tests/support/fixture_files.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_port.h"
#include "tests/support/recorded_probe.h"
#include "ui/app_style.h"
#include "ui/card_view.h"
#include "ui/qt_theme.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace corridex {
namespace {

using testing::FakeRunner;
using testing::Gate;
using testing::loopbackInterface;
using testing::LoopbackPort;
using testing::ToolOutputs;

RouteMonitorOpening noMonitor() {
    return Reason{"not in this test"};
}

class Window : public ::testing::Test {
  protected:
    void launch(const ToolOutputs& outputs) {
        fake_ = std::make_unique<FakeRunner>(outputs);
        launchWith(fake_->runner());
        waitForScans(1);
    }
    // Without a change monitor unless a test gives one, so that the machine's
    // own network changes never add a scan.
    void launchWith(CommandRunner run,
                    const std::function<RouteMonitorOpening()>& openMonitor = noMonitor) {
        app_ = std::make_unique<CorridexApp>(ScanSource(
                                                 std::move(run),
                                                 [] {
                                                     return std::chrono::system_clock::time_point{
                                                         std::chrono::seconds{1797951845}};
                                                 },
                                                 StampFormat{"en_US", "UTC"}),
                                             openMonitor);
        app_->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->window()));
    }

    // Processes events until the recorded runner has answered scans × 5
    // commands, no scan is running and the last one is on the page.
    void waitForScans(std::size_t scans) const {
        // Generous: a sanitizer build reads 8 MiB of output slowly.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return fake_->calls().size() >= 5 * scans && !app_->scheduler().running() &&
                       !app_->pageUpdatePending();
            },
            60'000));
        settle();
    }
    void launch() { launch(ToolOutputs::fromFixtures("vpn-wireguard-utun")); }

    // Lets deferred deletions and layout requests run.
    // A page built while the window is shown is laid out over a few passes
    // (the stack, then the scroll area around it).
    static void settle() {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // How many views the page stack arranges.
    [[nodiscard]] std::size_t arrangedCount() const {
        return static_cast<std::size_t>(app_->stack()->pageLayout()->count());
    }
    // Where the stack arranges a view, from the top; -1 when it does not.
    [[nodiscard]] int placeOf(QWidget* view) const {
        return app_->stack()->pageLayout()->indexOf(view);
    }

    [[nodiscard]] std::vector<CardView*> cards() const { return app_->stack()->cards(); }

    static QLabel* cardLabel(CardView* card, int index) {
        return qobject_cast<QLabel*>(card->layout()->itemAt(index)->widget());
    }

    [[nodiscard]] QPushButton* button() const {
        return app_->stack()->findChild<QPushButton*>("scanButton");
    }

    [[nodiscard]] QScrollArea* scrollArea() const {
        return qobject_cast<QScrollArea*>(app_->window()->centralWidget());
    }

    std::unique_ptr<FakeRunner> fake_;
    std::unique_ptr<CorridexApp> app_;
};

QColor textColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

TEST_F(Window, OpensAt820By760CentredWithItsTitle) {
    launch();
    QMainWindow* window = app_->window();
    EXPECT_EQ(window->windowTitle(), "Ambervast Corridex");
    EXPECT_EQ(window->size(), QSize(820, 760));
    EXPECT_EQ(window->minimumSize(), QSize(560, 520));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred to within the rounding of odd sizes.
    const QPoint offset = window->geometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
    window->resize(300, 200);
    EXPECT_EQ(window->size(), QSize(560, 520));
}

TEST_F(Window, RebuildsTwelveViewsOnEveryScan) {
    launch();
    QLabel* stamp = app_->stamp();
    auto childViews = [&] {
        return app_->stack()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    EXPECT_EQ(arrangedCount(), 12u);
    EXPECT_EQ(childViews(), 12);
    for (int press = 1; press <= 3; ++press) {
        QPushButton* pressed = button();
        QTest::mouseClick(pressed, Qt::LeftButton);
        waitForScans(press + 1);
        EXPECT_EQ(arrangedCount(), 12u);
        EXPECT_EQ(childViews(), 12);
        EXPECT_NE(button(), nullptr);
        EXPECT_EQ(app_->stamp(), stamp);
        EXPECT_EQ(placeOf(stamp), 4);
        EXPECT_EQ(fake_->calls().size(), 5u * (press + 1));
        EXPECT_EQ(cards().size(), 7u);
    }
    EXPECT_EQ(stamp->text(), "Scan: 3:04:05\u202FPM");
}

TEST_F(Window, ReplacesTheCardsAScanChangedAndKeepsTheRest) {
    // Scans alternate between two Macs: a MacBook on Wi-Fi, and one with a
    // tunnel and a USB Ethernet adapter.
    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    FakeRunner macbook(ToolOutputs::fromFixtures("macbook-wifi-apple-silicon"));
    std::atomic<int> calls{0};
    CommandRunner tunnel = fake_->runner();
    CommandRunner wifi = macbook.runner();
    launchWith([&](const std::string& path, const std::vector<std::string>& arguments) {
        return calls++ < 5 ? tunnel(path, arguments) : wifi(path, arguments);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 7; }));
    settle();
    const std::vector<CardView*> first = cards();
    app_->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return macbook.calls().size() == 5 && !app_->scheduler().running() &&
               !app_->pageUpdatePending();
    }));
    settle();
    const std::vector<CardView*> second = cards();
    ASSERT_EQ(second.size(), 7u);
    EXPECT_EQ(arrangedCount(), 12u);
    EXPECT_EQ(app_->stack()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
              12);
    // The Wi-Fi and build-path cards read the same on both Macs.
    const bool kept[] = {false, true, false, false, false, false, true};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second[i] == first[i], kept[i]);
    }
    EXPECT_EQ(cardLabel(second[2], 1)->text(), "no active tunnel detected");
    EXPECT_EQ(second[2]->fill(), Theme::panel);
}

TEST_F(Window, RefreshKeysRunAScan) {
    launch();
    QTest::keyClick(app_->window(), Qt::Key_R, Qt::ControlModifier);
    waitForScans(2);
    EXPECT_EQ(fake_->calls().size(), 10u);
    QTest::keySequence(app_->window(), QKeySequence(QKeySequence::Refresh));
    waitForScans(3);
    EXPECT_EQ(fake_->calls().size(), 15u);
    EXPECT_EQ(button()->accessibleName(), "Run Mac scan");
}

TEST_F(Window, ThePlatformsCloseKeysCloseTheWindow) {
    launch();
    ASSERT_TRUE(app_->window()->isVisible());
    QTest::keySequence(app_->window(), QKeySequence(QKeySequence::Close));
    EXPECT_FALSE(app_->window()->isVisible());
}

TEST_F(Window, ShowsTheHeaderInItsFontsAndColours) {
    launch();
    struct Expected {
        const char* name;
        QString text;
        int pixelSize;
        bool bold;
        bool mono;
        ThemeColor color;
    };
    const Expected header[] = {
        {"brand", "AMBERVAST HIGH-SPEC NETWORKING", 12, true, true, Theme::accent},
        {"title", "Corridex for Mac", 44, true, false, Theme::text},
        {"description",
         "Mac scanner for Wi-Fi, Ethernet, tethering, VPN, DNS, default route, and tunnel "
         "readiness.",
         17, false, false, Theme::muted},
        {"stamp", "Scan: 3:04:05\u202FPM", 12, false, true, Theme::muted},
    };
    const int positions[] = {0, 1, 2, 4};
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (int i = 0; i < 4; ++i) {
        auto* label = app_->stack()->findChild<QLabel*>(header[i].name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(placeOf(label), positions[i]);
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->text(), header[i].text);
        EXPECT_EQ(label->font().pixelSize(), header[i].pixelSize);
        EXPECT_EQ(label->font().bold(), header[i].bold);
        EXPECT_EQ(label->font().family() == fixedFamily, header[i].mono);
        EXPECT_EQ(textColor(label), toQColor(header[i].color));
    }
    EXPECT_EQ(button()->text(), "Run Mac scan");
    EXPECT_EQ(button()->palette().color(QPalette::ButtonText).name(),
              toQColor(Theme::accent).name());
}

TEST_F(Window, ShowsTheSevenCardsInOrder) {
    launch();
    const std::vector<CardView*> shown = cards();
    ASSERT_EQ(shown.size(), 7u);
    struct Expected {
        QString title;
        QString value;
        ThemeColor fill;
    };
    const Expected expected[] = {
        {"MAC NETWORK STATE", "4 active interfaces", Theme::hotPanel},
        {"WI-FI ADAPTER", "on", Theme::panel},
        {"VPN / TUNNEL", "utun3", Theme::hotPanel},
        {"ETHERNET / TETHER CANDIDATES", "en5", Theme::panel},
        {"DNS RESOLVERS", "4 resolver entries", Theme::panel},
        {"HARDWARE PORTS", "detected by networksetup", Theme::panel},
        {"BUILD PATH", "scanner -> menu bar -> tunnel", Theme::hotPanel},
    };
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        CardView* card = shown[i];
        SCOPED_TRACE(expected[i].title.toStdString());
        EXPECT_EQ(card->fill(), expected[i].fill);
        QLabel* title = cardLabel(card, 0);
        QLabel* value = cardLabel(card, 1);
        QLabel* detail = cardLabel(card, 2);
        EXPECT_EQ(title->text(), expected[i].title);
        EXPECT_EQ(value->text(), expected[i].value);
        EXPECT_EQ(title->font().pixelSize(), 11);
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(title->font().family(), fixedFamily);
        EXPECT_EQ(textColor(title), toQColor(Theme::accent));
        EXPECT_EQ(value->font().pixelSize(), 22);
        EXPECT_TRUE(value->font().bold());
        EXPECT_EQ(textColor(value), toQColor(Theme::text));
        EXPECT_EQ(detail->font().pixelSize(), 13);
        EXPECT_FALSE(detail->font().bold());
        EXPECT_EQ(textColor(detail), toQColor(Theme::muted));
        EXPECT_TRUE(detail->wordWrap());
    }
    EXPECT_EQ(cardLabel(shown[0], 2)->text(),
              "Default route: utun3\nWi-Fi power: Wi-Fi Power (en0): On");
    // The card's own fill shows inside its border.
    const QImage image = shown[2]->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 2).rgb(), toQColor(Theme::hotPanel).rgb());
    EXPECT_EQ(image.pixelColor(image.width() / 2, 0).rgb(), toQColor(cardBorder).rgb());
}

TEST_F(Window, LetsTheMouseSelectAndCopyCardTextAndTheStamp) {
    launch();
    const struct {
        QLabel* label;
        const char* firstLine;
    } cases[] = {
        {cardLabel(cards().at(0), 2), "Default route: utun3"},
        {app_->stamp(), "Scan: 3:04:05\u202FPM"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.firstLine);
        QLabel* label = one.label;
        // No text document of its own until the pointer comes.
        EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        const QSize before = label->size();
        const QPoint start(1, label->height() / 4);
        QTest::mouseMove(label->window(), label->mapTo(label->window(), start));
        QTest::mousePress(label, Qt::LeftButton, {}, start);
        QTest::mouseMove(label, QPoint(label->width() - 1, start.y()));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 1, start.y()));
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(label->selectedText(), one.firstLine);
        EXPECT_EQ(label->size(), before); // becoming selectable moves nothing
    }
}

TEST_F(Window, KeepsEveryCard48PixelsNarrowerThanThePage) {
    launch();
    for (const QSize size :
         {QSize(820, 760), QSize(1300, 760), QSize(560, 520), QSize(1920, 1080)}) {
        app_->window()->resize(size);
        settle();
        SCOPED_TRACE(size.width());
        // The page fills the window up to its readable width, centred
        // beyond it.
        const int stackWidth = app_->stack()->width();
        const int viewport = scrollArea()->viewport()->width();
        EXPECT_EQ(stackWidth, std::min(viewport, CorridexApp::maxPageWidth));
        const int left = app_->stack()->mapTo(scrollArea()->viewport(), QPoint(0, 0)).x();
        EXPECT_LE(std::abs(left - (viewport - stackWidth) / 2), 1);
        for (CardView* card : cards()) {
            EXPECT_EQ(card->width(), stackWidth - 48);
            EXPECT_EQ(card->x(), 24);
        }
    }
}

TEST_F(Window, ScrollsATallPageVerticallyFromItsTop) {
    launch();
    QScrollArea* scroll = scrollArea();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(app_->stack()->mapTo(scroll->viewport(), QPoint(0, 0)), QPoint(0, 0));
    // The last card lies below the visible part until the page is scrolled.
    CardView* last = cards().back();
    EXPECT_GT(last->mapTo(scroll->viewport(), QPoint(0, 0)).y(), scroll->viewport()->height());
}

TEST_F(Window, SitsAShortPageAtTheTop) {
    launch(ToolOutputs{});
    app_->window()->resize(820, 2400);
    settle();
    QScrollArea* scroll = scrollArea();
    ASSERT_LT(app_->stack()->height(), scroll->viewport()->height());
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(app_->stack()->mapTo(scroll->viewport(), QPoint(0, 0)), QPoint(0, 0));
}

TEST_F(Window, ShowsAtMostAThousandLinesOfADetail) {
    // As much hardware-port output as the runner's cap lets through.
    ToolOutputs outputs;
    const std::string port = "Hardware Port: Thunderbolt Ethernet Slot 1\nDevice: en9\n";
    while (outputs.hardwarePorts.size() < defaultOutputCap) {
        outputs.hardwarePorts += port;
    }
    launch(outputs);
    const QString detail = cardLabel(cards().at(5), 2)->text();
    EXPECT_LE(detail.size(), 70 * 1024);
    EXPECT_EQ(detail.count('\n'), 1000);
    EXPECT_TRUE(detail.endsWith(" more lines not shown"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app_->window()));
}

TEST_F(Window, ShowsMarkupInCommandOutputLiterally) {
    ToolOutputs outputs;
    outputs.hardwarePorts = "Hardware Port: <b>Wi-Fi</b> &amp; <i>more</i>\nDevice: en0";
    launch(outputs);
    QLabel* detail = cardLabel(cards().at(5), 2);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail->text(), "Hardware Port: <b>Wi-Fi</b> &amp; <i>more</i>\nDevice: en0");
}

TEST_F(Window, StaysResponsiveWhileAScanWaits) {
    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    Gate gate;
    CommandRunner recorded = fake_->runner();
    launchWith([&](const std::string& path, const std::vector<std::string>& arguments) {
        gate.wait();
        return recorded(path, arguments);
    });
    // The window is up with its header while the first scan waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() > 0; }));
    EXPECT_TRUE(app_->window()->isVisible());
    EXPECT_EQ(arrangedCount(), 5u);
    EXPECT_EQ(app_->stamp()->text(), "Scan running\u2026");
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(button()->text(), "Scanning\u2026");
    EXPECT_EQ(button()->accessibleName(), "Scan running");
    EXPECT_FALSE(app_->probeButton()->isVisible()); // no uplinks to probe yet
    // Events are processed: a timer fires while the scan is blocked.
    bool fired = false;
    QTimer::singleShot(10, app_->window(), [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }));

    gate.open();
    waitForScans(1);
    EXPECT_EQ(arrangedCount(), 12u);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(button()->text(), "Run Mac scan");
    EXPECT_EQ(app_->stamp()->text(), "Scan: 3:04:05\u202FPM");
    EXPECT_TRUE(app_->probeButton()->isVisible());

    // Three presses during one scan give exactly one follow-up scan, and the
    // old cards stay on the page until the new ones replace them.
    gate.close();
    const std::vector<CardView*> before = cards();
    app_->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() > 0; }));
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(app_->window(), Qt::Key_R, Qt::ControlModifier);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(cards(), before);
    EXPECT_TRUE(app_->scheduler().followUpPending());
    gate.open();
    waitForScans(3);
    EXPECT_EQ(fake_->calls().size(), 15u);
    EXPECT_FALSE(app_->scheduler().followUpPending());
    EXPECT_EQ(arrangedCount(), 12u);
}

TEST_F(Window, QuittingMidScanKillsTheRunningCommand) {
    std::atomic<bool> started{false};
    std::shared_ptr<Cancellation> cancel;
    app_ = std::make_unique<CorridexApp>(
        [&] {
            ScanSource source;
            cancel = source.cancellation;
            source.run = [&started, cancel](const std::string&, const std::vector<std::string>&) {
                started = true;
                return runCommand("/bin/sleep", {"30"}, std::chrono::seconds(60), cancel.get());
            };
            source.format = {"en_US", "UTC"};
            return source;
        }(),
        noMonitor);
    app_->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }));
    QTest::qWait(100); // the sleeps have been started
    const auto closing = std::chrono::steady_clock::now();
    QTimer::singleShot(0, app_->window(), [&] { app_->window()->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    app_.reset();
    // Loose bound: the kill, not the children's 30 s, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1); // no child left, not even a zombie
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Window, ScansAgainWhenTheNetworkChanges) {
    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    auto changes = std::make_shared<SignalPipe>();
    launchWith(fake_->runner(), [changes] {
        return RouteMonitorOpening{std::make_unique<testing::FakeMonitor>(changes)};
    });
    waitForScans(1);
    EXPECT_TRUE(app_->followsNetworkChanges());
    auto* note = app_->window()->statusBar()->findChild<QLabel*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Updates when the network changes");
    // A burst of messages gives one scan, with no key pressed.
    for (int i = 0; i < 5; ++i) {
        changes->ring();
    }
    waitForScans(2);
    QTest::qWait(700); // past the quiet time: nothing more is due
    EXPECT_EQ(fake_->calls().size(), 10u);
    EXPECT_EQ(arrangedCount(), 12u);
}

TEST_F(Window, WorksWithoutAChangeMonitor) {
    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    launchWith(fake_->runner(), [] { return RouteMonitorOpening{Reason{"Permission denied"}}; });
    waitForScans(1);
    EXPECT_FALSE(app_->followsNetworkChanges());
    EXPECT_EQ(app_->window()->findChild<QStatusBar*>(), nullptr);
    EXPECT_EQ(cards().size(), 7u);
    app_->refresh();
    waitForScans(2);
    EXPECT_EQ(fake_->calls().size(), 10u);
}

TEST_F(Window, ProbesThePathsOffTheGuiThreadInAViewOfTheirOwn) {
    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    Gate gate;
    std::vector<Uplink> asked;
    ScanSource source(
        fake_->runner(),
        [] { return std::chrono::system_clock::time_point{std::chrono::seconds{1797951845}}; },
        {"en_US", "UTC"});
    // Recorded results: nothing is sent (192.0.2.0/24 is for documentation).
    const ProbeRun probe = [&](const std::vector<Uplink>& uplinks, const Cancellation&,
                               ProbeProgress& progress) {
        asked = uplinks;
        progress.attemptsTotal = 30;
        progress.attemptsDone = 12;
        gate.wait();
        ProbeReport report;
        report.paths = {summarize(uplinks[0], "192.0.2.10:443", {{24.0}, {26.0}, {std::nullopt}},
                                  "Connection timed out"),
                        summarize(uplinks[1], "192.0.2.10:443", {{std::nullopt}, {std::nullopt}},
                                  "Network is unreachable")};
        report.usable = {{uplinks[0].interface, 25.0}};
        return report;
    };
    app_ = std::make_unique<CorridexApp>(source, noMonitor, probe);
    app_->applicationDidFinishLaunching();
    waitForScans(1);
    QTest::mouseClick(app_->probeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() > 0; }));
    // The probe waits; the window does not, and says it is probing.
    EXPECT_TRUE(app_->probing());
    EXPECT_FALSE(app_->probeButton()->isEnabled());
    EXPECT_EQ(app_->probeButton()->text(), "Probing\u2026");
    EXPECT_TRUE(QTest::qWaitFor([&] { return app_->probeProgress()->value() == 12; }));
    EXPECT_EQ(app_->probeProgress()->maximum(), 30);
    EXPECT_TRUE(app_->probeProgress()->isVisible());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->probing(); }));
    EXPECT_EQ(asked, (std::vector<Uplink>{{"en0", PathKind::wifi},
                                          {"en5", PathKind::ethernet},
                                          {"utun3", PathKind::tunnel}}));
    EXPECT_EQ(app_->pathQuality()->verdict()->text(), "1 usable path: en0 25 ms");
    ASSERT_EQ(app_->pathQuality()->rowCount(), 2);
    AttemptStrip* strip = nullptr;
    for (QWidget* child : app_->pathQuality()->row(0)->findChildren<QWidget*>()) {
        strip = strip != nullptr ? strip : dynamic_cast<AttemptStrip*>(child);
    }
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->attempts().size(), 3u);
    EXPECT_TRUE(app_->probeButton()->isEnabled());
    EXPECT_FALSE(app_->probeProgress()->isVisible());
    EXPECT_EQ(arrangedCount(), 12u); // the page's own views are untouched
}

TEST_F(Window, QuittingMidProbeEndsTheProbeAtOnce) {
    // A loopback port bound but not listening: every attempt is refused at
    // once, and the probe would then wait 200 ms between 1,000 of them.
    const LoopbackPort reserved(LoopbackPort::Mode::refusing);
    ASSERT_TRUE(reserved.ok());
    const auto target = std::get<ProbeTarget>(resolveProbeTarget(reserved.target()));

    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    ScanSource source(fake_->runner(), std::chrono::system_clock::now, {"en_US", "UTC"});
    const ProbeRun probe = [target](const std::vector<Uplink>&, const Cancellation& cancel,
                                    ProbeProgress& progress) {
        const ProbeSettings slow{.attempts = 1000,
                                 .interval = std::chrono::milliseconds(200),
                                 .timeout = std::chrono::milliseconds(1000)};
        return probeAll({{loopbackInterface(), PathKind::ethernet}}, {target}, slow, &cancel,
                        &progress);
    };
    app_ = std::make_unique<CorridexApp>(source, noMonitor, probe);
    app_->applicationDidFinishLaunching();
    waitForScans(1);
    QTest::mouseClick(app_->probeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->probeProgress()->value() > 0; }));
    const auto closing = std::chrono::steady_clock::now();
    QTimer::singleShot(0, app_->window(), [&] { app_->window()->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    app_.reset();
    // Loose bound: the cancellation, not the probe's 200 s, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
}

TEST_F(Window, NamesLinuxWhenTheFactsAreLinuxs) {
    fake_ = std::make_unique<FakeRunner>();
    ScanSource source(fake_->runner(), std::chrono::system_clock::now, {"en_US", "UTC"});
    LinuxSources kernel;
    kernel.sysRoot = kernel.etcRoot = kernel.runRoot = "/nonexistent-corridex-root";
    kernel.links = [] { return std::vector<LinkRecord>{}; };
    kernel.addresses = [] { return std::vector<AddressRecord>{}; };
    kernel.routes = [] { return std::vector<DefaultRouteRecord>{}; };
    source.collector = linuxCollector(kernel);
    app_ = std::make_unique<CorridexApp>(source, noMonitor);
    app_->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 7 && !app_->pageUpdatePending(); }));
    EXPECT_EQ(app_->stack()->findChild<QLabel*>("title")->text(), "Corridex for Linux");
    EXPECT_TRUE(app_->stack()
                    ->findChild<QLabel*>("description")
                    ->text()
                    .startsWith("Linux scanner for Wi-Fi"));
    EXPECT_EQ(button()->text(), "Run Linux scan");
    EXPECT_TRUE(button()->toolTip().startsWith("Run Linux scan ("));
    EXPECT_EQ(cardLabel(cards()[0], 0)->text(), "LINUX NETWORK STATE");
    EXPECT_TRUE(fake_->calls().empty()); // no tool was started
}

TEST_F(Window, TheMenuBarOpensTheWindowOnDemandWithWhatTheStatusKnows) {
    fake_ = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    app_ = std::make_unique<CorridexApp>(ScanSource(fake_->runner()), noMonitor,
                                         testing::recordedProbe);
    MenuBarShell shell(*app_, testing::recordedProbe, std::chrono::hours(1),
                       Reason{"not in this test"});
    QSignalSpy probed(&app_->status(), &NetworkStatus::probeReady);
    shell.start();
    // The scan and the probe after it, with no window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed.count() == 1; }));
    EXPECT_EQ(app_->window(), nullptr);
    EXPECT_EQ(shell.item().state(), PathState::aggregationReady);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // "Open Corridex": the window shows the last scan and probe at once.
    for (QAction* action : shell.item().menu().actions()) {
        if (action->text() == "Open Corridex") {
            action->trigger();
        }
    }
    ASSERT_NE(app_->window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->pageUpdatePending() && cards().size() == 7; }));
    EXPECT_EQ(arrangedCount(), 12u);
    EXPECT_EQ(cards()[0]->findChildren<QLabel*>()[1]->text(), "4 active interfaces");
    EXPECT_EQ(app_->pathQuality()->verdict()->text(), "2 usable paths: en0 24 ms, utun3 60 ms");
    EXPECT_TRUE(app_->scanButton()->isEnabled());

    // Closing it leaves the item running; opening it again shows the same
    // window.
    QMainWindow* window = app_->window();
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    for (QAction* action : shell.item().menu().actions()) {
        if (action->text() == "Open Corridex") {
            action->trigger();
        }
    }
    EXPECT_EQ(app_->window(), window);
    EXPECT_TRUE(window->isVisible());
    QApplication::setQuitOnLastWindowClosed(true);
}

// A window whose probe waits at the gate and then answers from recorded
// results (nothing is sent).
void launchGatedProbe(std::unique_ptr<FakeRunner>& fake, std::unique_ptr<CorridexApp>& app,
                      Gate& gate) {
    fake = std::make_unique<FakeRunner>(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    const ProbeRun probe = [&gate](const std::vector<Uplink>& uplinks, const Cancellation& cancel,
                                   ProbeProgress& progress) {
        gate.wait();
        return testing::recordedProbe(uplinks, cancel, progress);
    };
    app = std::make_unique<CorridexApp>(ScanSource(fake->runner()), noMonitor, probe);
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
}

TEST_F(Window, TabGoesScanProbeThenPageAndTheProbeKeepsFocusAndScroll) {
    Gate gate;
    launchGatedProbe(fake_, app_, gate);
    waitForScans(1);
    QWidget* window = app_->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The scan button has the focus at start; Tab goes on in page order.
    EXPECT_EQ(QApplication::focusWidget(), button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), app_->probeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), scrollArea());

    // At the smallest window the probe section is below the fold: the page
    // is scrolled to it, and pressing the button keeps it there.
    window->resize(560, 520);
    settle();
    app_->probeButton()->setFocus();
    scrollArea()->ensureWidgetVisible(app_->probeButton());
    const int scrolled = scrollArea()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QTest::keyClick(app_->probeButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiting() > 0; }));
    EXPECT_NE(QApplication::focusWidget(), button());
    EXPECT_EQ(scrollArea()->verticalScrollBar()->value(), scrolled);
    // Meanwhile the reader scrolls up; the result comes into view.
    scrollArea()->verticalScrollBar()->setValue(0);
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->probing(); }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), app_->probeButton());
    const QWidget* result = app_->pathQuality();
    const int top = result->mapTo(scrollArea()->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, scrollArea()->viewport()->height());
}

TEST_F(Window, KeysScrollToThePagesEndsProbeAndCopyTheReport) {
    Gate gate;
    gate.open();
    launchGatedProbe(fake_, app_, gate);
    waitForScans(1);
    QWidget* window = app_->window();
    window->resize(560, 520);
    settle();
    QScrollBar* bar = scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(window, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(window, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->status().lastProbe().has_value(); }));
    // The report with the probe, by key and from the page's context menu.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Scan: ")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("PATH QUALITY\n2 usable paths: en0 24 ms, utun3 60 ms"));
    QWidget* page = scrollArea()->widget();
    EXPECT_EQ(page->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> actions = page->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0)->text(), "Copy report");
    QGuiApplication::clipboard()->clear();
    actions.at(0)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    EXPECT_EQ(button()->toolTip(), "Run Mac scan (" + keysText(refreshKeys()) + ")");
}

TEST_F(Window, EveryControlsTextReadsAgainstItsBackgroundAndDisabledLooksDisabled) {
    launch();
    const auto ratio = [](const QWidget* widget, QPalette::ColorGroup group,
                          QPalette::ColorRole text, QPalette::ColorRole back) {
        return contrastRatio(widget->palette().color(group, text),
                             widget->palette().color(group, back));
    };
    struct Control {
        const char* name;
        const QWidget* widget;
        QPalette::ColorRole text;
        QPalette::ColorRole back;
    };
    const Control controls[] = {
        {"scan button", button(), QPalette::ButtonText, QPalette::Button},
        {"probe button", app_->probeButton(), QPalette::ButtonText, QPalette::Button},
        {"progress bar", app_->probeProgress(), QPalette::Text, QPalette::Base},
        {"selection", app_->stamp(), QPalette::HighlightedText, QPalette::Highlight},
        {"tool tip", app_->window(), QPalette::ToolTipText, QPalette::ToolTipBase},
        {"scroll bar", scrollArea()->verticalScrollBar(), QPalette::ButtonText, QPalette::Button},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_GE(ratio(control.widget, group, control.text, control.back), 4.5);
        }
    }
    // The scroll bar's track is the page's, not a bright stripe.
    EXPECT_LT(scrollArea()->verticalScrollBar()->palette().color(QPalette::Window).lightnessF(),
              0.2);
    // Disabled: another, dimmer text than the enabled button's.
    QPushButton* scan = button();
    const QColor enabled = scan->palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor disabled = scan->palette().color(QPalette::Disabled, QPalette::ButtonText);
    EXPECT_NE(enabled, disabled);
    EXPECT_LT(ratio(scan, QPalette::Disabled, QPalette::ButtonText, QPalette::Button),
              ratio(scan, QPalette::Active, QPalette::ButtonText, QPalette::Button));
#if !defined(Q_OS_MACOS)
    // The focused button's ring: 2 px in the accent colour at its edge.
    const auto edge = [](QPushButton* pushButton) {
        const QImage image = pushButton->grab().toImage();
        return QColor(image.pixel(1, image.height() / 2));
    };
    app_->probeButton()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(edge(app_->probeButton()).name(), toQColor(Theme::accent).name());
    EXPECT_NE(edge(scan).name(), toQColor(Theme::accent).name());
    // Its face: the panel's, the highlighted panel's under the pointer.
    const auto face = [](QPushButton* pushButton) {
        const QImage image = pushButton->grab().toImage();
        return QColor(image.pixel(4, image.height() / 2)).name();
    };
    QPushButton* probe = app_->probeButton();
    EXPECT_EQ(face(probe), toQColor(Theme::panel).name());
    QTest::mouseMove(probe, probe->rect().center());
    QTRY_VERIFY(probe->underMouse());
    EXPECT_EQ(face(probe), toQColor(Theme::hotPanel).name());
#endif
    // The progress bar fits its longest count.
    EXPECT_GE(app_->probeProgress()->minimumWidth(),
              app_->probeProgress()->fontMetrics().horizontalAdvance("31 of 60 attempts"));
}

TEST_F(Window, ASeventyCharacterInterfaceNameWrapsInsideItsCard) {
    ToolOutputs outputs = ToolOutputs::fromFixtures("vpn-wireguard-utun");
    const std::string name(70, 'u');
    for (std::string* output : {&outputs.route, &outputs.interfaces, &outputs.dns}) {
        for (std::size_t at = output->find("utun3"); at != std::string::npos;
             at = output->find("utun3", at + name.size())) {
            output->replace(at, 5, name);
        }
    }
    launch(outputs);
    for (const QSize size : {QSize(560, 520), QSize(820, 760)}) {
        app_->window()->resize(size);
        settle();
        SCOPED_TRACE(size.width());
        const int viewport = scrollArea()->viewport()->width();
        EXPECT_LE(scrollArea()->widget()->width(), viewport);
        EXPECT_EQ(app_->stack()->width(), viewport);
        for (CardView* card : cards()) {
            EXPECT_EQ(card->width(), app_->stack()->width() - 48);
            for (const QLabel* label : card->findChildren<QLabel*>()) {
                EXPECT_LE(label->geometry().right(), card->contentsRect().right());
            }
        }
    }
    // The name is on the page, whole but for its break opportunities.
    const QString shown = cards()[0]->findChildren<QLabel*>()[2]->text();
    EXPECT_TRUE(QString(shown).remove(QChar(0x200B)).contains(QString::fromStdString(name)));
}

TEST_F(Window, ScreenReadersGetHeadingsNamedCardsAndTheScansEnd) {
    launch();
    const auto roleOf = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->role();
    };
    EXPECT_EQ(roleOf(app_->stack()->findChild<QLabel*>("title")), QAccessible::Heading);
    CardView* first = cards()[0];
    EXPECT_EQ(first->accessibleName(), "Mac network state");
    EXPECT_EQ(first->accessibleDescription(),
              "4 active interfaces\n" + cardLabel(first, 2)->text());
    EXPECT_EQ(roleOf(cardLabel(first, 0)), QAccessible::Heading);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cardLabel(first, 0))->text(QAccessible::Name),
              "Mac network state");
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Told with an alert whose description is the news (an announcement
    // from Qt 6.8 on).
    EXPECT_EQ(app_->stamp()->accessibleDescription(), "Scan finished: Scan: 3:04:05\u202FPM");
#endif
}

TEST_F(Window, ChoosesItsProbeTargetsCheckedAsTheCommandLineDoes) {
    launch();
    QSignalSpy chosen(app_.get(), &CorridexApp::probeTargetsChosen);
    QTest::mouseClick(app_->probeSection()->targetsButton(), Qt::LeftButton);
    auto* dialog = app_->window()->findChild<ProbeTargetsDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The defaults, shown one per line (nothing is sent to them here).
    QStringList defaults;
    for (const std::string& target : defaultProbeTargets()) {
        defaults << QString::fromStdString(target);
    }
    EXPECT_EQ(dialog->editor()->toPlainText(), defaults.join('\n'));

    // Refused as --probe-target refuses it, and said in the dialog.
    dialog->editor()->setPlainText("192.0.2.10:443\n127.0.0.1:443");
    dialog->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->saveButton()->isEnabled(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->problem()->text().startsWith("Cannot probe '127.0.0.1:443': a loopback"))
        << dialog->problem()->text().toStdString();
    EXPECT_EQ(chosen.count(), 0);

    // Kept, one per line with spaces and blank lines dropped, and used.
    dialog->editor()->setPlainText(" 192.0.2.10:443\n\n[2001:db8::1]:8443 \n");
    dialog->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.count() == 1; }));
    const std::vector<std::string> targets{"192.0.2.10:443", "[2001:db8::1]:8443"};
    EXPECT_EQ(storedProbeTargets(), targets);
    EXPECT_TRUE(app_->probeButton()->toolTip().endsWith("(sends traffic to 192.0.2.10 and "
                                                        "2001:db8::1)"));
    // Back to the defaults: nothing kept.
    storeProbeTargets({});
    EXPECT_TRUE(storedProbeTargets().empty());
}

TEST_F(Window, ClosingTheWindowEndsTheEventLoop) {
    launch();
    bool closedByUs = false;
    QTimer::singleShot(0, app_->window(), [&] { closedByUs = app_->window()->close(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closedByUs);
}

} // namespace
} // namespace corridex

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of the tests' own, never the user's.
    const QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
