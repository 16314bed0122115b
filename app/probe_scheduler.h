// Runs probes of the last scan's uplinks on a worker thread, one at a time:
// when asked, and, once told to, by itself after each scan and every
// interval. It counts the running probe's attempts for the views, keeps the
// last probe's report with its verdict, and stops a probe alone.
#pragma once

#include "app/worker_handoff.h"
#include "probe/path_probe.h"
#include "scanner/network_facts.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

class ProbeScheduler : public QObject {
    Q_OBJECT

  public:
    // Probes with probe when asked; each probe's token is chained to
    // cancellation, so cancelling that ends the running one.
    ProbeScheduler(ProbeRun probe, std::shared_ptr<const Cancellation> cancellation,
                   QObject* parent = nullptr);
    // Stops the running probe; the worker is waited for.
    ~ProbeScheduler() override;
    ProbeScheduler(const ProbeScheduler&) = delete;
    ProbeScheduler& operator=(const ProbeScheduler&) = delete;

    // From now on probes by itself with run: after each scan, and again
    // once interval has passed since the last probe ended; a due probe
    // waits for the running one. While the last scan found no default
    // route nothing is sent and probeSkipped is signalled instead.
    void probeRegularly(ProbeRun run, std::chrono::milliseconds interval);
    // The probe asked for from now on (a running one goes on as it was).
    void setProbe(ProbeRun probe) { probe_ = std::move(probe); }

    [[nodiscard]] bool running() const { return worker_.running(); }
    [[nodiscard]] const std::optional<ProbeReport>& lastProbe() const { return lastProbe_; }
    // The last probe's verdict; empty before the first probe.
    [[nodiscard]] const std::string& verdict() const { return verdict_; }

    // A scan's facts: their uplinks are what probes measure from now on.
    void scanned(const NetworkFacts& facts);
    // The regular probe, if one is set, now (or once the running one ends):
    // after a scan, for its uplinks.
    void probeIfDue();

  public slots:
    // Measures the last scan's uplinks; nothing before the first scan or
    // while a probe runs.
    void probeNow();
    // Stops the running probe alone; its partial result is dropped and the
    // last probe's stays.
    void cancel();
    // Stops the running probe and starts none after this.
    void shutDown();

  signals:
    void probeStarted();
    // The running probe's attempts so far, of total; a few times a second.
    void probeProgressed(int done, int total);
    void probeReady(const corridex::ProbeReport& report);
    void probeCancelled();
    // A regular probe was due, but the last scan found no default route.
    void probeSkipped();
    void verdictChanged(const QString& verdict);

  private:
    void start(const ProbeRun& run);
    void reportProgress();
    void finish(ProbeReport&& report);

    std::shared_ptr<const Cancellation> cancellation_; // every probe's parent
    ProbeRun probe_;
    bool shutDown_ = false;
    std::optional<std::vector<Uplink>> uplinks_; // the last scan's; none before it
    bool routed_ = false;                        // the last scan found a default route
    std::optional<ProbeReport> lastProbe_;
    std::string verdict_;
    std::shared_ptr<Cancellation> running_; // the running probe's token
    std::shared_ptr<ProbeProgress> count_;  // shared with the probe's threads
    QTimer ticker_;                         // reads it while a probe runs
    ProbeRun regularProbe_;                 // empty: probes only when asked
    QTimer regularDue_;
    bool regularWaiting_ = false; // due while another probe ran
    WorkerHandoff<ProbeReport> worker_{this,
                                       [this](ProbeReport&& report) { finish(std::move(report)); }};
};

} // namespace corridex
