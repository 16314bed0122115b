#include "corridex_app.h"

#include "card_view.h"
#include "display_text.h"
#include "label_builder.h"
#include "qt_theme.h"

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

const char* const scanTitle = "Run Mac scan";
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

QPushButton* newScanButton() {
    auto* button = new QPushButton(scanTitle);
    button->setAccessibleName(scanTitle);
    button->setToolTip(
        QString("Run Mac scan (%1)")
            .arg(QKeySequence(QKeySequence::Refresh).toString(QKeySequence::NativeText)));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, toQColor(Theme::accent));
    button->setPalette(palette);
    // The platform's large control size.
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

CorridexApp::CorridexApp(ScanSource source, const std::function<RouteMonitorOpening()>& openMonitor)
    : stack_(new QWidget), scheduler_(withUserLocale(std::move(source))),
      monitor_(openMonitor().monitor) {
    stamp_ = new QLabel(stack_);
    stamp_->setTextFormat(Qt::PlainText);
    stamp_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(&scheduler_, &ScanScheduler::scanStarted, this, [this] { showScanning(true); });
    connect(&scheduler_, &ScanScheduler::scanFinished, this, &CorridexApp::render);
    preparing_.setSingleShot(true);
    changeDue_.setSingleShot(true);
    connect(&changeDue_, &QTimer::timeout, this, &CorridexApp::changeSettled);
    connect(&preparing_, &QTimer::timeout, this, &CorridexApp::prepareNextCard);
    // Quitting kills the running commands at once rather than when this
    // object goes.
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &scheduler_,
                &ScanScheduler::shutDown);
    }
}

CorridexApp::~CorridexApp() {
    scheduler_.shutDown();
    discardPreparedCards();
    scheduler_.disconnect(this);
    window_.reset();
    delete stack_; // still ours when the window never took it
}

void CorridexApp::applicationDidFinishLaunching() {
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

    auto* layout = new QVBoxLayout(stack_);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);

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
    probeSection_ = buildProbeSection();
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
#endif
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());

    buildHeader();
    stamp_->setText("Scan running\u2026");
    watchNetwork();
    window_->show();
    window_->raise();
    window_->activateWindow();
    scheduler_.request();
}

void CorridexApp::refresh() {
    scheduler_.request();
}

QWidget* CorridexApp::buildProbeSection() {
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->setSpacing(10);
    auto* controls = new QHBoxLayout;
    probeButton_ = newScanButton();
    probeButton_->setText("Probe paths");
    probeButton_->setAccessibleName("Probe paths");
    probeButton_->setToolTip("Measure each uplink by TCP connect time over that interface "
                             "(sends traffic to 1.1.1.1 and 9.9.9.9)");
    connect(probeButton_, &QPushButton::clicked, this, &CorridexApp::probePaths);
    controls->addWidget(probeButton_);
    probeProgress_ = new QProgressBar;
    probeProgress_->setFormat("%v of %m attempts");
    probeProgress_->setMaximumWidth(220);
    probeProgress_->setAccessibleName("Probe progress");
    probeProgress_->hide();
    controls->addWidget(probeProgress_);
    probeTicker_.setInterval(100);
    connect(&probeTicker_, &QTimer::timeout, this, &CorridexApp::showProbeProgress);
    controls->addStretch(1);
    layout->addLayout(controls);
    pathQuality_ = new PathQualityView;
    layout->addWidget(pathQuality_);
    return section;
}

void CorridexApp::probePaths() {
    // Before the first scan there are no uplinks (the section is hidden).
    if (probes_.running() || !scanned_) {
        return;
    }
    probeButton_->setEnabled(false);
    probeButton_->setText("Probing\u2026");
    probeButton_->setAccessibleName("Probing paths");
    probeCount_ = std::make_shared<ProbeProgress>();
    probeProgress_->setRange(0, 0); // busy until the probe knows its attempts
    probeProgress_->show();
    probeTicker_.start();
    probes_.start([probe = scheduler_.source().probe, uplinks = uplinksOf(lastFacts_),
                   count = probeCount_] { return probe(uplinks, *count); });
}

void CorridexApp::showProbeProgress() {
    const int total = probeCount_->attemptsTotal;
    if (total > 0) {
        probeProgress_->setRange(0, total);
        probeProgress_->setValue(probeCount_->attemptsDone);
    }
}

void CorridexApp::showProbes(ProbeReport&& report) {
    pathQuality_->showReport(report);
    probeButton_->setEnabled(true);
    probeButton_->setText("Probe paths");
    probeButton_->setAccessibleName("Probe paths");
    probeTicker_.stop();
    probeProgress_->hide();
}

void CorridexApp::watchNetwork() {
    if (monitor_ == nullptr) {
        return; // no routing socket: scans come only when asked
    }
    auto* notifier = new QSocketNotifier(monitor_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CorridexApp::networkMessagesArrived);
    // Outside the page: the window says that it keeps itself up to date.
    auto* note = buildLabel("Updates when the network changes", 11, Theme::muted);
    note->setContentsMargins(24, 2, 24, 4);
    window_->statusBar()->addWidget(note, 1);
    window_->statusBar()->setSizeGripEnabled(false);
    fillBackground(*window_->statusBar(), Theme::bg);
}

void CorridexApp::networkMessagesArrived() {
    if (monitor_->drainChanges() == 0) {
        return;
    }
    debounce_.noteChange(ChangeDebounce::Clock::now());
    changeDue_.start(std::chrono::ceil<std::chrono::milliseconds>(*debounce_.due() -
                                                                  ChangeDebounce::Clock::now()));
}

void CorridexApp::changeSettled() {
    if (debounce_.takeDue(ChangeDebounce::Clock::now())) {
        scheduler_.request(); // during a scan: one follow-up when it ends
    } else if (const auto due = debounce_.due()) {
        changeDue_.start(
            std::chrono::ceil<std::chrono::milliseconds>(*due - ChangeDebounce::Clock::now()));
    }
}

void CorridexApp::showScanning(bool scanning) {
    if (button_ == nullptr) {
        return;
    }
    // Disabled while it runs; a key press still asks for one more scan.
    button_->setEnabled(!scanning);
    button_->setText(scanning ? scanningTitle : scanTitle);
    button_->setAccessibleName(scanning ? "Scan running" : scanTitle);
}

QVBoxLayout* CorridexApp::stackLayout() const {
    return qobject_cast<QVBoxLayout*>(stack_->layout());
}

void CorridexApp::buildHeader() {
    QVBoxLayout* page = stackLayout();
    page->addWidget(label("AMBERVAST HIGH-SPEC NETWORKING", 12, Theme::accent, QFont::Bold, true));
    page->addWidget(label("Corridex for Mac", 44, Theme::text, QFont::Bold));
    page->addWidget(label("Mac scanner for Wi-Fi, Ethernet, tethering, VPN, DNS, default route, "
                          "and tunnel readiness.",
                          17, Theme::muted));
    button_ = newScanButton();
    connect(button_, &QPushButton::clicked, this, &CorridexApp::refresh);
    page->addWidget(button_, 0, Qt::AlignLeft);
    styleLabel(*stamp_, 12, Theme::muted, QFont::Normal, true);
    page->addWidget(stamp_);
}

void CorridexApp::render(const ScanReport& report) {
    // A newer scan replaces one still being prepared.
    discardPreparedCards();
    pending_ = report;
    prepared_.assign(report.cards.size(), nullptr);
    nextToPrepare_ = 0;
    prepareNextCard();
}

void CorridexApp::prepareNextCard() {
    if (!pending_) {
        return;
    }
    // One new card per turn of the event loop, laid out at the width it will
    // have, so that no turn holds the loop for long; the page then takes
    // them all in one step. A card the scan left as it was keeps its view:
    // laying out wrapped text is the costly part of a page, and a selection
    // in it survives the rescan.
    const std::vector<Card>& cards = pending_->cards;
    while (nextToPrepare_ < cards.size()) {
        const std::size_t i = nextToPrepare_++;
        if (i < shownCards_.size() && shownCards_[i] == cards[i]) {
            continue;
        }
        const Card& card = cards[i];
        auto* view = new CardView(
            QString::fromStdString(card.title), QString::fromStdString(card.value),
            // Capped output can still be megabytes.
            QString::fromStdString(boundedForDisplay(card.detail)), cardFill(card.emphasis));
        // The card's size on the page: its labels lay out their text here,
        // and answer from that when the page places and shows it.
        const int width = std::max(0, stack_->width() - 48);
        view->resize(width, view->heightForWidth(width));
        view->layout()->activate();
        prepared_[i] = view;
        preparing_.start(0);
        return;
    }
    showPreparedPage();
}

void CorridexApp::showPreparedPage() {
    stamp_->setText(QString::fromStdString(pending_->stamp));
    QVBoxLayout* page = stackLayout();
    const int firstCard = page->count() - static_cast<int>(shownCards_.size());
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        CardView* view = std::exchange(prepared_[i], nullptr);
        if (view == nullptr) {
            continue;
        }
        if (i < shownCards_.size()) {
            QWidget* old = page->itemAt(firstCard + static_cast<int>(i))->widget();
            delete page->replaceWidget(old, view);
            old->hide();
            old->deleteLater();
        } else {
            addCard(view);
        }
    }
    shownCards_ = std::move(pending_->cards);
    lastFacts_ = std::move(pending_->facts);
    scanned_ = true;
    probeSection_->show();
    pending_.reset();
    showScanning(scheduler_.running());
    emit pageShown();
}

void CorridexApp::discardPreparedCards() {
    preparing_.stop();
    for (CardView*& view : prepared_) {
        delete std::exchange(view, nullptr);
    }
    pending_.reset();
}

void CorridexApp::addCard(CardView* card) {
    // The page's 24-pixel margins on either side leave each card 48 pixels
    // narrower than the stack, whatever the window's width.
    stackLayout()->addWidget(card);
}

QLabel* CorridexApp::label(const QString& text, double size, const ThemeColor& color,
                           QFont::Weight weight, bool mono) {
    return buildLabel(text, size, color, weight, mono);
}

} // namespace corridex
