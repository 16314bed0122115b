// The application object: its window, the page stack and the stamp label, the
// page build and the button's action. One instance lives for the whole run.
#pragma once

#include "card_view.h"
#include "change_debounce.h"
#include "path_quality_view.h"
#include "route_monitor.h"
#include "scan_pipeline.h"
#include "scan_scheduler.h"
#include "theme.h"

#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corridex {

class CorridexApp : public QObject {
    Q_OBJECT

  public:
    // Scans are made from source (an empty locale in its format means the
    // user's, as the toolkit knows it); tests pass recorded macOS output, a
    // fixed clock and a fixed locale and time zone.
    // Network changes come from the monitor openMonitor gives; without one
    // the window scans only when asked.
    explicit CorridexApp(
        ScanSource source = {},
        const std::function<RouteMonitorOpening()>& openMonitor = openRouteMonitor);
    // Ends any running scan's commands first: no result reaches the page
    // once it is going.
    ~CorridexApp() override;
    CorridexApp(const CorridexApp&) = delete;
    CorridexApp& operator=(const CorridexApp&) = delete;

    // Builds the window, the scroll area and the page, shows the window with
    // its header at once and starts the first scan, whose cards follow when
    // it ends. Runs once, when the event loop has started.
    Q_INVOKABLE void applicationDidFinishLaunching();

    // Closing the last window ends the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    [[nodiscard]] QMainWindow* window() const { return window_.get(); }
    [[nodiscard]] QWidget* stack() const { return stack_; }
    [[nodiscard]] QLabel* stamp() const { return stamp_; }
    [[nodiscard]] QPushButton* scanButton() const { return button_; }
    [[nodiscard]] ScanScheduler& scheduler() { return scheduler_; }
    [[nodiscard]] PathQualityView* pathQuality() const { return pathQuality_; }
    [[nodiscard]] QPushButton* probeButton() const { return probeButton_; }
    [[nodiscard]] bool probing() const { return probes_.running(); }
    [[nodiscard]] QProgressBar* probeProgress() const { return probeProgress_; }
    // Whether scans follow network changes.
    [[nodiscard]] bool followsNetworkChanges() const { return monitor_ != nullptr; }

    // True while a finished scan's cards are still being prepared.
    [[nodiscard]] bool pageUpdatePending() const { return pending_.has_value(); }

  public slots:
    // The "Run Mac scan" action: a scan now, or one more after the running one.
    void refresh();
    // The "Probe paths" action: measures the last scan's uplinks off the GUI
    // thread; the button waits while it runs.
    void probePaths();

  signals:
    // A scan's stamp and cards are on the page.
    void pageShown();

  private:
    // The header: brand, title, description, button and stamp, once.
    void buildHeader();
    // Puts the scan's stamp and seven cards on the page in one step, once
    // the cards it changed are prepared.
    void render(const ScanReport& report);
    void prepareNextCard();
    // The probe's attempts so far, on its progress bar.
    void showProbeProgress();
    void showPreparedPage();
    void discardPreparedCards();
    void showScanning(bool scanning);
    void addCard(CardView* card);
    void watchNetwork();
    QWidget* buildProbeSection();
    void showProbes(ProbeReport&& report);
    void networkMessagesArrived();
    void changeSettled();
    static QLabel* label(const QString& text, double size, const ThemeColor& color,
                         QFont::Weight weight = QFont::Normal, bool mono = false);
    [[nodiscard]] QVBoxLayout* stackLayout() const;

    std::unique_ptr<QMainWindow> window_;
    // Created with the object; the window's hierarchy owns it once it is
    // placed there, and the pointer clears itself when that goes.
    QPointer<QWidget> stack_;
    QPointer<QLabel> stamp_;
    QPointer<QPushButton> button_;
    std::vector<Card> shownCards_; // what the page's cards show, in order
    std::optional<ScanReport> pending_;
    std::vector<CardView*> prepared_; // new views for pending_, not yet placed
    std::size_t nextToPrepare_ = 0;
    QTimer preparing_;
    ScanScheduler scheduler_;
    std::unique_ptr<RouteMonitor> monitor_;
    ChangeDebounce debounce_;
    QTimer changeDue_;
    NetworkFacts lastFacts_;
    bool scanned_ = false;
    QPointer<QWidget> probeSection_;
    QPointer<QPushButton> probeButton_;
    QPointer<QProgressBar> probeProgress_;
    std::shared_ptr<ProbeProgress> probeCount_; // shared with the probe's threads
    QTimer probeTicker_;                        // reads it while a probe runs
    QPointer<PathQualityView> pathQuality_;
    WorkerHandoff<ProbeReport> probes_{
        this, [this](ProbeReport&& report) { showProbes(std::move(report)); }};
};

} // namespace corridex
