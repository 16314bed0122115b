// The application object: the shell that composes the network status and
// its views into the window. It builds the window, the header and the
// scroll area around the page, and connects the status's signals to the card
// page and the probe section. One instance lives for the whole run.
#pragma once

#include "app/network_status.h"
#include "app/tunnel_switch.h"
#include "ui/card_page.h"
#include "ui/probe_section.h"
#include "ui/tunnel_section.h"

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corridex {

class CorridexApp : public QObject {
    Q_OBJECT

  public:
    // Scans are made from source (an empty locale in its format means the
    // user's, as the toolkit knows it); tests pass recorded macOS output, a
    // fixed clock and a fixed locale and time zone. Network changes come
    // from the monitor openMonitor gives; without one the window scans only
    // when asked. Paths are measured by probe.
    // The probe section names probeTargets as the targets probe measures.
    explicit CorridexApp(ScanSource source = {},
                         const std::function<RouteMonitorOpening()>& openMonitor = openRouteMonitor,
                         ProbeRun probe = defaultProbeRun(),
                         std::vector<std::string> probeTargets = defaultProbeTargets());
    // Ends any running scan's commands first: no result reaches the page
    // once it is going.
    ~CorridexApp() override;
    CorridexApp(const CorridexApp&) = delete;
    CorridexApp& operator=(const CorridexApp&) = delete;

    // Builds the window, the scroll area and the page, shows the window with
    // its header at once and starts the first scan, whose cards follow when
    // it ends. Runs once, when the event loop has started.
    Q_INVOKABLE void applicationDidFinishLaunching();

    // The window, built on first use with what the status knows so far,
    // shown and brought to the front. The menu bar opens it; the status
    // must have been started.
    void openWindow();

    // The page's readable width: wider windows centre it.
    static constexpr int maxPageWidth = 1040;

    // Closing the last window ends the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    [[nodiscard]] QMainWindow* window() const { return window_.get(); }
    [[nodiscard]] CardPage* stack() const { return stack_; }
    [[nodiscard]] QLabel* stamp() const { return stack_->stamp(); }
    [[nodiscard]] QPushButton* scanButton() const { return button_; }
    [[nodiscard]] NetworkStatus& status() { return status_; }
    // "Use all paths": the menu bar's item and the window's switch both set it.
    [[nodiscard]] TunnelSwitch& tunnelSwitch() { return tunnelSwitch_; }
    [[nodiscard]] ScanScheduler& scheduler() { return status_.scheduler(); }
    // The sections exist once the window's first frame is painted (or its
    // first page shown, or it was opened after start).
    [[nodiscard]] PathQualityView* pathQuality() const { return probeSection_->pathQuality(); }
    [[nodiscard]] ProbeSection* probeSection() const { return probeSection_; }
    [[nodiscard]] TunnelSection* tunnelSection() const { return tunnelSection_; }
    [[nodiscard]] QPushButton* probeButton() const { return probeSection_->button(); }
    [[nodiscard]] bool probing() const { return status_.probing(); }
    [[nodiscard]] QProgressBar* probeProgress() const { return probeSection_->progress(); }
    // Whether scans follow network changes.
    [[nodiscard]] bool followsNetworkChanges() const { return status_.followsNetworkChanges(); }

    // True while a finished scan's cards are still being prepared.
    [[nodiscard]] bool pageUpdatePending() const { return stack_->updatePending(); }

  public slots:
    // The "Run Mac scan" ("Run Linux scan") action: a scan now, or one more after the running one.
    void refresh();
    // The "Probe paths" action: measures the last scan's uplinks off the GUI
    // thread; the button waits while it runs.
    void probePaths();
    // The "Copy report" action: the text report with the last probe, to the
    // clipboard.
    void copyReport();
    // "Probe targets…": the dialog that chooses them, over the window.
    void chooseProbeTargets();
    // "Relay settings…": the dialog, over the window when it is open.
    void openRelaySettings();
    // "Test paths": the saved relay's, or cancels the one running.
    void testPaths();

  signals:
    // A scan's stamp and cards are on the page.
    void pageShown();
    // Chosen in the dialog and kept: the targets every probe uses from now
    // on (the defaults when empty).
    void probeTargetsChosen(const std::vector<std::string>& targets);

  private:
    // The window, its page and header, and its shortcuts; once.
    void buildWindow();
    void connectTunnelSection();
    void connectPathTest();
    // The header: brand, title, description, button and stamp, once.
    void buildHeader();
    // Puts the scan's stamp and seven cards on the page in one step, once
    // the cards it changed are prepared.
    void render(const ScanReport& report);
    void showPage();
    void showScanning(bool scanning);
    void showFollowingChanges();
    // The probe and tunnel sections, once, and under the page once both are.
    void buildSections();
    void placeSections();

    // "Mac" or "Linux": whose facts the collector reads, as the header and
    // the button name it.
    QString system_;
    QString scanTitle_;                     // "Run Mac scan"
    std::vector<std::string> probeTargets_; // what the probes connect to
    std::unique_ptr<QMainWindow> window_;
    // Created with the object; the window's hierarchy owns them once they
    // are placed there, and the pointers clear themselves when that goes.
    QPointer<CardPage> stack_;
    QPointer<ProbeSection> probeSection_;
    QPointer<TunnelSection> tunnelSection_;
    QPointer<QPushButton> button_;
    QPointer<QScrollArea> scroll_;
    NetworkStatus status_;
    TunnelSwitch tunnelSwitch_; // after the status it starts the tunnel of
};

} // namespace corridex
