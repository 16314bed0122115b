#include "main/corridex_app.h"

#include "main/probe_targets_dialog.h"
#include "main/relay_settings_dialog.h"
#include "main/saved_relay.h"
#include "main/window_keys.h"
#include "report/path_test_report.h"
#include "tunnel/relay/relay_login.h"
#include "ui/accessibility.h"
#include "ui/action_button.h"
#include "ui/app_style.h"
#include "ui/card_view.h"
#include "ui/label_builder.h"
#include "ui/qt_theme.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QMetaObject>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>

namespace corridex {
namespace {

void fillBackground(QWidget& widget, const ThemeColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, toQColor(color));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

const char* const scanningTitle = "Scanning\u2026";

// The user's locale as the toolkit knows it (on the Mac from the system
// settings, not the environment) where the source leaves it open; "C" means
// no preference.
ScanSource withUserLocale(ScanSource source) {
    if (source.format.locale.empty()) {
        const QString locale = QLocale::system().name();
        source.format.locale = locale == "C" ? std::string() : locale.toStdString();
    }
    return source;
}

QPushButton* newScanButton(const QString& title) {
    auto* button = newActionButton(title);
    button->setObjectName("scanButton");
    button->setToolTip(QString("%1 (%2)").arg(title, keysText(refreshKeys())));
    return button;
}

} // namespace

CorridexApp::CorridexApp(ScanSource source, const std::function<RouteMonitorOpening()>& openMonitor,
                         ProbeRun probe, std::vector<std::string> probeTargets)
    : system_(factSystemTitle(source.collector->system())), scanTitle_("Run " + system_ + " scan"),
      probeTargets_(std::move(probeTargets)), stack_(new CardPage),
      status_(withUserLocale(std::move(source)), std::move(probe), openMonitor),
      tunnelSwitch_(status_, [this](TunnelSwitch::SettingsReady done) {
          readSavedTunnelSettings(&tunnelSwitch_, std::move(done));
      }) {
    connect(&status_, &NetworkStatus::scanStarted, this, [this] { showScanning(true); });
    connect(&status_, &NetworkStatus::scanReady, this, &CorridexApp::render);
    connect(stack_, &CardPage::pageShown, this, &CorridexApp::showPage);
}

// The probe and tunnel sections, which the first frame does not show, are
// built after it (about 1.5 ms), or with a window opened later.
void CorridexApp::buildSections() {
    if (probeSection_ != nullptr) {
        return;
    }
    probeSection_ = new ProbeSection(probeTargets_);
    tunnelSection_ = new TunnelSection;
    connect(probeSection_, &ProbeSection::probeRequested, this, &CorridexApp::probePaths);
    connect(probeSection_, &ProbeSection::targetsRequested, this, &CorridexApp::chooseProbeTargets);
    connect(&status_, &NetworkStatus::probeStarted, probeSection_, &ProbeSection::showProbing);
    connect(&status_, &NetworkStatus::probeProgressed, probeSection_, &ProbeSection::showProgress);
    connect(&status_, &NetworkStatus::probeReady, probeSection_, &ProbeSection::showReport);
    // The result in view when the probe ends, whatever was scrolled
    // meanwhile, and told.
    connect(&status_, &NetworkStatus::probeReady, this, [this] {
        if (scroll_ != nullptr && probeSection_->isVisible()) {
            scroll_->ensureWidgetVisible(probeSection_->pathQuality(), 0, 24);
            announce(*probeSection_->pathQuality(),
                     "Probe finished: " + probeSection_->pathQuality()->verdict()->text());
        }
    });
    connect(&status_, &NetworkStatus::probeCancelled, probeSection_, &ProbeSection::showIdle);
    if (status_.lastProbe()) {
        probeSection_->showReport(*status_.lastProbe());
    }
    if (status_.probing()) {
        probeSection_->showProbing();
    }
    connectTunnelSection();
    placeSections();
}

// The tunnel section draws what the service holds, at each of its signals;
// its switch is "Use all paths" (TunnelSwitch), as the menu bar's item is.
void CorridexApp::connectTunnelSection() {
    TunnelService& tunnel = status_.tunnel();
    const auto show = [this] { tunnelSection_->showTunnel(status_.tunnel()); };
    connect(&tunnel, &TunnelService::started, tunnelSection_, show);
    connect(&tunnel, &TunnelService::statsChanged, tunnelSection_, show);
    connect(&tunnel, &TunnelService::stopped, tunnelSection_, [this, show](const QString& reason) {
        show();
        tunnelSection_->showStopped(reason);
    });
    tunnelSection_->setUseAllPaths(tunnelSwitch_.on());
    connect(tunnelSection_, &TunnelSection::useAllPathsToggled, &tunnelSwitch_,
            &TunnelSwitch::setOn);
    connect(&tunnelSwitch_, &TunnelSwitch::switched, tunnelSection_,
            &TunnelSection::setUseAllPaths);
    connect(tunnelSection_, &TunnelSection::relaySettingsRequested, this,
            &CorridexApp::openRelaySettings);
    connectPathTest();
    show();
}

// "Test paths" runs the status's test of the saved relay; the section shows
// its steps and then its advice.
void CorridexApp::connectPathTest() {
    PathTestService& test = status_.pathTest();
    connect(tunnelSection_, &TunnelSection::pathTestRequested, this, &CorridexApp::testPaths);
    connect(&test, &PathTestService::progressed, tunnelSection_, &TunnelSection::showPathTestStep);
    connect(&test, &PathTestService::finished, tunnelSection_,
            [this](const PathTestResult& result) {
                QStringList advice;
                for (const std::string& sentence : pathTestAdvice(result)) {
                    advice << QString::fromStdString(sentence);
                }
                tunnelSection_->showPathTestAnswer(advice.join(' '));
            });
    connect(&test, &PathTestService::failed, tunnelSection_, [this](const QString& reason) {
        tunnelSection_->showPathTestAnswer("The paths could not be tested: " + reason);
    });
    connect(&test, &PathTestService::cancelled, tunnelSection_, [this] {
        tunnelSection_->showPathTestAnswer("The test was cancelled; nothing more was sent.");
    });
}

void CorridexApp::testPaths() {
    if (status_.pathTest().running()) {
        status_.pathTest().cancel();
        return;
    }
    // Asked before the first frame's sections were built (a slot anyone may
    // call): the section that shows the steps and the answer comes first.
    buildSections();
    readSavedTunnelSettings(this, [this](ValueOrReason<TunnelSettings> read) {
        if (const auto* reason = std::get_if<Reason>(&read)) {
            if (tunnelSection_ != nullptr) {
                tunnelSection_->showPathTestAnswer("The paths could not be tested: " +
                                                   QString::fromStdString(reason->message));
            }
            return;
        }
        auto& saved = std::get<TunnelSettings>(read);
        PathTestSettings settings;
        settings.relay = saved.relay;
        settings.relayCaFile = saved.relayCaFile;
        settings.login = std::move(saved.login);
        wipeSecret(saved.login.password); // NOLINT(bugprone-use-after-move): bytes may stay
        settings.uplinks = saved.uplinks;
        settings.target = std::get<TestTarget>(parseTestUrl(defaultTestUrl));
        status_.testPaths(std::move(settings));
    });
}

CorridexApp::~CorridexApp() {
    status_.shutDown();
    status_.disconnect(this);
    window_.reset();
    // Still ours when the window never took them.
    delete stack_;
    delete probeSection_;
    delete tunnelSection_;
}

void CorridexApp::applicationDidFinishLaunching() {
    buildWindow();
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    stamp()->setText("Scan running\u2026");
    window_->show();
    window_->raise();
    window_->activateWindow();
    status_.start();
    status_.systemProxy().start();
}

void CorridexApp::openWindow() {
    if (window_ == nullptr) {
        buildWindow();
        // What the status already knows, as a window opened at start would
        // show it by now.
        if (const ScanReport* scan = status_.lastScan()) {
            render(*scan);
        } else {
            stamp()->setText("Scan running\u2026");
        }
        buildSections();
        showScanning(status_.scanning());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CorridexApp::buildWindow() {
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle("Ambervast Corridex");
    window_->resize(820, 760);
    window_->setMinimumSize(560, 520);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window_->size(),
                                                 screen->availableGeometry()));
    }

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    fillBackground(*scroll->viewport(), Theme::bg);

    // The container's width follows the viewport; a page shorter than the
    // window sits at its top, and a taller one opens at its top.
    auto* container = new QWidget;
    fillBackground(*container, Theme::bg);
    // The readable column: at most maxPageWidth wide, centred in a wider
    // window.
    auto* centring = new QHBoxLayout(container);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setObjectName("pageColumn");
    column->setMaximumWidth(maxPageWidth);
    centring->addWidget(column);
    auto* containerLayout = new QVBoxLayout(column);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerLayout->addWidget(stack_);
    // The sections go under the page when built (placeSections).
    containerLayout->addStretch(1);

    scroll->setWidget(container);
    window_->setCentralWidget(scroll);
    scroll_ = scroll;

    addWindowKeys(*window_, *scroll,
                  {[this] { refresh(); }, [this] { probePaths(); }, [this] { copyReport(); },
                   [this] { openRelaySettings(); }});
    // The page's context menu: the report with the last probe.
    auto* copy = new QAction("Copy report", container);
    copy->setShortcut(copyReportKeys());
    copy->setShortcutContext(Qt::WidgetShortcut); // the window's shortcut serves the keys
    connect(copy, &QAction::triggered, this, &CorridexApp::copyReport);
    container->addAction(copy);
    container->setContextMenuPolicy(Qt::ActionsContextMenu);
    dressApplication();

    buildHeader();
    button_->setFocus(Qt::OtherFocusReason);
    placeSections();
    // After the first frame (the calls queue behind the window's paint): a
    // status bar and its font cost that frame about 1 ms, the sections 1.5.
    QMetaObject::invokeMethod(this, &CorridexApp::buildSections, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &CorridexApp::showFollowingChanges, Qt::QueuedConnection);
}

// Path quality sits below the page's arranged views, outside them, and the
// tunnel under it. It probes the last scan's uplinks, so both appear with
// the first scan's cards (showPage) and are hidden until then.
void CorridexApp::placeSections() {
    if (window_ == nullptr || probeSection_ == nullptr ||
        probeSection_->parentWidget() != nullptr) {
        return;
    }
    auto* column = qobject_cast<QVBoxLayout*>(stack_->parentWidget()->layout());
    probeSection_->hide();
    tunnelSection_->hide();
    column->insertWidget(column->indexOf(stack_) + 1, probeSection_);
    column->insertWidget(column->indexOf(probeSection_) + 1, tunnelSection_);
    QWidget::setTabOrder(button_, probeSection_->button());
    QWidget::setTabOrder(probeSection_->button(), scroll_);
}

void CorridexApp::chooseProbeTargets() {
    if (window_ == nullptr) {
        openWindow();
    }
    buildSections();
    if (auto* open = window_->findChild<ProbeTargetsDialog*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new ProbeTargetsDialog(probeTargets_, window_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ProbeTargetsDialog::targetsChosen, this,
            [this](const std::vector<std::string>& targets) {
                probeTargets_ = targets.empty() ? defaultProbeTargets() : targets;
                status_.setProbe(probeRunForTargets(probeTargets_, ProbeSettings{}));
                probeSection_->setTargets(probeTargets_);
                emit probeTargetsChosen(probeTargets_);
            });
    dialog->open();
}

void CorridexApp::openRelaySettings() {
    const ScanReport* scan = status_.lastScan();
    corridex::openRelaySettings(window_.get(), tunnelSwitch_,
                                scan != nullptr ? &scan->facts : nullptr);
}

void CorridexApp::copyReport() {
    if (const auto report = status_.reportToCopy()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(*report));
    }
}

void CorridexApp::refresh() {
    status_.scanNow();
}

void CorridexApp::probePaths() {
    // Before the first scan there are no uplinks (the section is hidden).
    status_.probeNow();
}

void CorridexApp::showFollowingChanges() {
    if (window_ == nullptr || !status_.followsNetworkChanges()) {
        return; // no routing socket: scans come only when asked
    }
    // Outside the page: the window says that it keeps itself up to date.
    auto* note = buildLabel("Updates when the network changes", 11, Theme::muted);
    note->setContentsMargins(24, 2, 24, 4);
    window_->statusBar()->addWidget(note, 1);
    window_->statusBar()->setSizeGripEnabled(false);
    fillBackground(*window_->statusBar(), Theme::bg);
}

void CorridexApp::showScanning(bool scanning) {
    if (button_ == nullptr) {
        return;
    }
    // Disabled while it runs; a key press still asks for one more scan. The
    // page holds the focus meanwhile, so that it neither moves on to the
    // next control nor scrolls the page, and gives it back after.
    if (scanning && button_->window()->focusWidget() == button_) {
        stack_->setFocus(Qt::OtherFocusReason);
    }
    button_->setEnabled(!scanning);
    if (!scanning && button_->window()->focusWidget() == stack_) {
        button_->setFocus(Qt::OtherFocusReason);
    }
    setButtonTitle(*button_, scanning ? scanningTitle : scanTitle_,
                   scanning ? "Scan running" : scanTitle_);
}

void CorridexApp::buildHeader() {
    QVBoxLayout* page = stack_->pageLayout();
    const auto place = [page](QLabel* view, const char* name) {
        view->setObjectName(name);
        page->addWidget(view);
    };
    place(buildLabel("AMBERVAST HIGH-SPEC NETWORKING", 12, Theme::accent, QFont::Bold, true),
          "brand");
    place(buildLabel("Corridex for " + system_, 44, Theme::text, QFont::Bold), "title");
    place(buildLabel(system_ + " scanner for Wi-Fi, Ethernet, tethering, VPN, DNS, default route, "
                               "and tunnel readiness.",
                     17, Theme::muted),
          "description");
    button_ = newScanButton(scanTitle_);
    connect(button_, &QPushButton::clicked, this, &CorridexApp::refresh);
    page->addWidget(button_, 0, Qt::AlignLeft);
    styleLabel(*stamp(), 12, Theme::muted, QFont::Normal, true);
    page->addWidget(stamp());
    // Screen readers read the page's children in their order: the stamp,
    // made with the page, goes after the header.
    stamp()->raise();
    if (auto* title = stack_->findChild<QLabel*>("title")) {
        markHeading(*title);
    }
}

void CorridexApp::render(const ScanReport& report) {
    if (window_ == nullptr) {
        return; // the menu bar's window is not open yet; it renders when built
    }
    // The status prepared the cards as the page shows them.
    stack_->render(report.stamp, status_.shownCards());
}

void CorridexApp::showPage() {
    // The uplinks the probe measures are the page's: the section comes with
    // the first scan's cards.
    buildSections();
    probeSection_->show();
    tunnelSection_->show();
    showScanning(status_.scanning());
    announce(*stamp(), "Scan finished: " + stamp()->text());
    emit pageShown();
}

} // namespace corridex
