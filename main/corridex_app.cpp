#include "main/corridex_app.h"

#include "ui/action_button.h"
#include "ui/card_view.h"
#include "ui/label_builder.h"
#include "ui/qt_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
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
    button->setToolTip(QString("%1 (%2)").arg(
        title, QKeySequence(QKeySequence::Refresh).toString(QKeySequence::NativeText)));
    return button;
}

} // namespace

CorridexApp::CorridexApp(ScanSource source, const std::function<RouteMonitorOpening()>& openMonitor,
                         ProbeRun probe, const std::vector<std::string>& probeTargets)
    : system_(factSystemTitle(source.collector->system())), scanTitle_("Run " + system_ + " scan"),
      stack_(new CardPage), probeSection_(new ProbeSection(probeTargets)),
      status_(withUserLocale(std::move(source)), std::move(probe), openMonitor) {
    connect(&status_, &NetworkStatus::scanStarted, this, [this] { showScanning(true); });
    connect(&status_, &NetworkStatus::scanReady, this, &CorridexApp::render);
    connect(stack_, &CardPage::pageShown, this, &CorridexApp::showPage);
    connect(probeSection_, &ProbeSection::probeRequested, this, &CorridexApp::probePaths);
    connect(&status_, &NetworkStatus::probeStarted, probeSection_, &ProbeSection::showProbing);
    connect(&status_, &NetworkStatus::probeProgressed, probeSection_, &ProbeSection::showProgress);
    connect(&status_, &NetworkStatus::probeReady, probeSection_, &ProbeSection::showReport);
    connect(&status_, &NetworkStatus::probeCancelled, probeSection_, &ProbeSection::showIdle);
}

CorridexApp::~CorridexApp() {
    status_.shutDown();
    status_.disconnect(this);
    window_.reset();
    // Still ours when the window never took them.
    delete stack_;
    delete probeSection_;
}

void CorridexApp::applicationDidFinishLaunching() {
    buildWindow();
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    stamp()->setText("Scan running\u2026");
    window_->show();
    window_->raise();
    window_->activateWindow();
    status_.start();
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
        if (status_.lastProbe()) {
            probeSection_->showReport(*status_.lastProbe());
        }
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
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerLayout->addWidget(stack_);
    // Path quality sits below the page's arranged views, outside them. It
    // probes the last scan's uplinks, so it appears with the first scan's
    // cards; kept hidden until then, its fonts and layout stay out of the
    // window's first frame.
    probeSection_->hide();
    containerLayout->addWidget(probeSection_);
    containerLayout->addStretch(1);

    scroll->setWidget(container);
    window_->setCentralWidget(scroll);

    // The platform's refresh keys (F5; Cmd+R on the Mac) and Ctrl+R
    // everywhere, on one shortcut so that keys both name are not ambiguous.
    QList<QKeySequence> refreshKeys = QKeySequence::keyBindings(QKeySequence::Refresh);
    if (!refreshKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_R))) {
        refreshKeys.append(QKeySequence(Qt::CTRL | Qt::Key_R));
    }
    auto* shortcut = new QShortcut(window_.get());
    shortcut->setKeys(refreshKeys);
    connect(shortcut, &QShortcut::activated, this, &CorridexApp::refresh);
    // The platform's close keys (Cmd+W on the Mac), and Cmd+M to minimise
    // there, as every Mac window has.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, window_.get());
    connect(closeShortcut, &QShortcut::activated, window_.get(), &QWidget::close);
#if defined(Q_OS_MACOS)
    auto* minimise = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), window_.get());
    connect(minimise, &QShortcut::activated, window_.get(), &QWidget::showMinimized);
#else
    // The platform's quit keys (Ctrl+Q); on the Mac the application menu
    // has Cmd+Q.
    auto* quit = new QShortcut(QKeySequence::Quit, window_.get());
    connect(quit, &QShortcut::activated, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
#endif

    buildHeader();
    showFollowingChanges();
}

void CorridexApp::refresh() {
    status_.scanNow();
}

void CorridexApp::probePaths() {
    // Before the first scan there are no uplinks (the section is hidden).
    status_.probeNow();
}

void CorridexApp::showFollowingChanges() {
    if (!status_.followsNetworkChanges()) {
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
    // Disabled while it runs; a key press still asks for one more scan.
    button_->setEnabled(!scanning);
    setButtonTitle(*button_, scanning ? scanningTitle : scanTitle_,
                   scanning ? "Scan running" : scanTitle_);
}

void CorridexApp::buildHeader() {
    QVBoxLayout* page = stack_->pageLayout();
    const auto place = [page](QLabel* view, const char* name) {
        view->setObjectName(name);
        page->addWidget(view);
    };
    place(label("AMBERVAST HIGH-SPEC NETWORKING", 12, Theme::accent, QFont::Bold, true), "brand");
    place(label("Corridex for " + system_, 44, Theme::text, QFont::Bold), "title");
    place(label(system_ + " scanner for Wi-Fi, Ethernet, tethering, VPN, DNS, default route, "
                          "and tunnel readiness.",
                17, Theme::muted),
          "description");
    button_ = newScanButton(scanTitle_);
    connect(button_, &QPushButton::clicked, this, &CorridexApp::refresh);
    page->addWidget(button_, 0, Qt::AlignLeft);
    styleLabel(*stamp(), 12, Theme::muted, QFont::Normal, true);
    page->addWidget(stamp());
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
    probeSection_->show();
    showScanning(status_.scanning());
    emit pageShown();
}

void CorridexApp::addCard(CardView* card) {
    stack_->addCard(card);
}

QLabel* CorridexApp::label(const QString& text, double size, const ThemeColor& color,
                           QFont::Weight weight, bool mono) {
    return buildLabel(text, size, color, weight, mono);
}

} // namespace corridex
