// Runs scans on a worker thread, one at a time, and hands each result to the
// GUI thread. A request during a scan is remembered as one follow-up scan,
// however many requests come, and starts when the running scan ends.
#pragma once

#include "scan_pipeline.h"
#include "signal_pipe.h"

#include <QObject>
#include <QSocketNotifier>

#include <mutex>
#include <optional>
#include <thread>

namespace corridex {

class ScanScheduler : public QObject {
    Q_OBJECT

  public:
    explicit ScanScheduler(ScanSource source, QObject* parent = nullptr);
    // Stops the running scan's commands and waits for the worker.
    ~ScanScheduler() override;
    ScanScheduler(const ScanScheduler&) = delete;
    ScanScheduler& operator=(const ScanScheduler&) = delete;

    [[nodiscard]] bool running() const { return running_; }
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
    void scanFinished(const corridex::ScanReport& report);

  private:
    void start();
    void collectResult();

    ScanSource source_;
    // The worker leaves its result here and rings the pipe; the notifier
    // wakes this object's thread, which takes the result and joins.
    std::mutex resultMutex_;
    std::optional<ScanReport> result_;
    SignalPipe finished_;
    QSocketNotifier* finishedNotifier_;
    std::thread worker_;
    bool running_ = false;
    bool followUp_ = false;
    bool shutDown_ = false;
};

} // namespace corridex
