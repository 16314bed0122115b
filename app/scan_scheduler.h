// Runs scans on a worker thread, one at a time, and hands each result to the
// GUI thread. A request during a scan is remembered as one follow-up scan,
// however many requests come, and starts when the running scan ends.
#pragma once

#include "app/worker_handoff.h"
#include "scanner/choice/scan_source.h"

#include <QObject>

#include <memory>
#include <vector>

namespace corridex {

// A scan's report, and its cards as a window shows them: prepared on the
// worker, so that no view copies or bounds megabytes on the GUI thread.
struct ScanResult {
    ScanReport report;
    std::vector<Card> shown;
};

class ScanScheduler : public QObject {
    Q_OBJECT

  public:
    explicit ScanScheduler(ScanSource source, QObject* parent = nullptr);
    // Stops the running scan's commands and waits for the worker.
    ~ScanScheduler() override;
    ScanScheduler(const ScanScheduler&) = delete;
    ScanScheduler& operator=(const ScanScheduler&) = delete;

    [[nodiscard]] bool running() const { return worker_.running(); }
    [[nodiscard]] bool followUpPending() const { return followUp_; }

  public slots:
    // Starts a scan now, or remembers one for when the running scan ends.
    void request();
    // Kills the running scan's commands and drops its result; no scan starts
    // after this. The worker is waited for in the destructor.
    void shutDown();

  signals:
    void scanStarted();
    // On the thread the scheduler lives in, once per scan, in order.
    void scanFinished(std::shared_ptr<const corridex::ScanResult> result);

  private:
    void start();
    void finish(ScanResult&& result);

    ScanSource source_;
    bool followUp_ = false;
    bool shutDown_ = false;
    WorkerHandoff<ScanResult> worker_;
};

} // namespace corridex
