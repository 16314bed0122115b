// The test of the paths through the relay (tunnel/path_test.h) as a service
// of the window: run on a thread of its own, its progress and its answer
// handed to the owner's thread as signals, cancelled on request or when the
// service goes. One test at a time.
#pragma once

#include "app/worker_handoff.h"
#include "scanner/command_runner.h"
#include "system/cancellation.h"
#include "tunnel/path_test.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>

namespace corridex {

class PathTestService : public QObject {
    Q_OBJECT

  public:
    explicit PathTestService(QObject* parent = nullptr);
    // Cancels a running test and waits for its thread.
    ~PathTestService() override;
    PathTestService(const PathTestService&) = delete;
    PathTestService& operator=(const PathTestService&) = delete;

    // Starts the test off this thread; nothing while one runs.
    void start(PathTestSettings settings, CommandRunner runner = systemCommandRunner());
    // Ends the running test at once; cancelled() follows.
    void cancel();
    [[nodiscard]] bool running() const { return handoff_.running(); }

  signals:
    // A step began: "download by en0", step of steps.
    void progressed(int step, int steps, const QString& what);
    void finished(const corridex::PathTestResult& result);
    // It could not start (no uplink, the relay not resolved, the CA
    // unreadable).
    void failed(const QString& reason);
    void cancelled();

  private:
    void tellProgress();
    void ended(ValueOrReason<PathTestResult>&& outcome);

    std::shared_ptr<Cancellation> cancel_;
    std::mutex mutex_; // guards latest_
    std::optional<PathTestProgress> latest_;
    int told_ = 0; // the last step signalled
    // The steps come seconds apart: a look at the latest ten times a second.
    QTimer ticker_;
    // Last: its thread uses the members above until it is joined.
    WorkerHandoff<ValueOrReason<PathTestResult>> handoff_{
        this, [this](ValueOrReason<PathTestResult>&& outcome) { ended(std::move(outcome)); }};
};

} // namespace corridex
