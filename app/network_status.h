// The network as the program knows it: one object, on Qt Core alone, that
// owns the scans, the change monitor, the probes and the tunnel with their
// last results, and tells every view when any of them changes. The window
// is one view of it; the command line composes scan and probe itself.
#pragma once

#include "app/path_test_service.h"
#include "app/probe_scheduler.h"
#include "app/scan_scheduler.h"
#include "app/system_proxy_service.h"
#include "app/tunnel_service.h"
#include "scanner/choice/scan_source.h"
#include "system/change_debounce.h"
#include "system/route_monitor.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corridex {

class NetworkStatus : public QObject {
    Q_OBJECT

  public:
    // Scans from source and probes with probe. Network changes come from the
    // monitor openMonitor gives; without one, scans come only when asked.
    NetworkStatus(ScanSource source, ProbeRun probe,
                  const std::function<RouteMonitorOpening()>& openMonitor,
                  QObject* parent = nullptr);
    // Ends the running scan's commands and the running probe first: no result
    // is delivered once it is going.
    ~NetworkStatus() override;
    NetworkStatus(const NetworkStatus&) = delete;
    NetworkStatus& operator=(const NetworkStatus&) = delete;

    // Follows network changes from now on and scans. Once, when the views
    // are ready for the first scan.
    void start();

    // From now on probes by itself with run: after each scan and every
    // interval (ProbeScheduler::probeRegularly).
    void probeRegularly(ProbeRun run, std::chrono::milliseconds interval) {
        probes_.probeRegularly(std::move(run), interval);
    }
    // The probe asked for from now on (a running one goes on as it was).
    void setProbe(ProbeRun probe) { probes_.setProbe(std::move(probe)); }

    [[nodiscard]] bool scanning() const { return scheduler_.running(); }
    [[nodiscard]] bool probing() const { return probes_.running(); }
    // Whether scans follow network changes.
    [[nodiscard]] bool followsNetworkChanges() const { return monitor_ != nullptr; }
    // The last scan's report, or null before the first.
    [[nodiscard]] const ScanReport* lastScan() const {
        return lastScan_ != nullptr ? &lastScan_->report : nullptr;
    }
    // Its cards as a window shows them (values and details bounded).
    [[nodiscard]] const std::vector<Card>& shownCards() const;
    [[nodiscard]] const std::optional<ProbeReport>& lastProbe() const {
        return probes_.lastProbe();
    }
    // The last scan's report with the last probe's, as "Copy report" puts
    // it on the clipboard; none before the first scan.
    [[nodiscard]] std::optional<std::string> reportToCopy() const;
    // The last probe's verdict ("2 usable paths: en0 24 ms, en5 31 ms");
    // empty before the first probe.
    [[nodiscard]] const std::string& verdict() const { return probes_.verdict(); }
    // The tunnel, which the status starts and stops and whose figures it
    // hands on (TunnelService's signals).
    [[nodiscard]] TunnelService& tunnel() { return tunnel_; }
    // Starts the tunnel; without uplinks named, over the last scan's.
    void startTunnel(TunnelSettings settings, CommandRunner runner = systemCommandRunner());
    void stopTunnel() { tunnel_.stop(); }
    // The system's proxy settings pointed at the tunnel while it runs, when
    // asked (its start() is the program's to call: it runs commands).
    [[nodiscard]] SystemProxyService& systemProxy() { return systemProxy_; }
    // The test of the paths through the relay ("Test paths"); without
    // uplinks named, over the last scan's.
    [[nodiscard]] PathTestService& pathTest() { return pathTest_; }
    void testPaths(PathTestSettings settings);
    [[nodiscard]] ScanScheduler& scheduler() { return scheduler_; }
    [[nodiscard]] const ScanScheduler& scheduler() const { return scheduler_; }

  public slots:
    // A scan now, or one more after the running one.
    void scanNow();
    // Measures the last scan's uplinks off this thread; nothing before the
    // first scan or while a probe runs.
    void probeNow() { probes_.probeNow(); }
    // Stops the running probe alone; its partial result is dropped and the
    // last probe's stays.
    void cancelProbe() { probes_.cancel(); }
    // Ends every running job at once and starts none after this.
    void shutDown();

  signals:
    void scanStarted();
    // A scan's report, on this object's thread, once per scan, in order.
    void scanReady(const corridex::ScanReport& report);
    // The probe scheduler's signals, handed on (ProbeScheduler says when).
    void probeStarted();
    void probeProgressed(int done, int total);
    void probeReady(const corridex::ProbeReport& report);
    void probeCancelled();
    void probeSkipped();
    void verdictChanged(const QString& verdict);

  private:
    void networkMessagesArrived();
    void changeSettled();
    void scanFinished(std::shared_ptr<const ScanResult> result);

    std::shared_ptr<Cancellation> cancellation_; // every job's, chained from it
    ScanScheduler scheduler_;
    ProbeScheduler probes_;
    std::unique_ptr<RouteMonitor> monitor_;
    ChangeDebounce debounce_;
    QTimer changeDue_;
    bool shutDown_ = false;
    std::shared_ptr<const ScanResult> lastScan_;
    const std::vector<Card> noCards_; // before the first scan
    TunnelService tunnel_;
    SystemProxyService systemProxy_{tunnel_};
    PathTestService pathTest_;
};

} // namespace corridex
