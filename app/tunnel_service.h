// The tunnel as a service of the network status: started and stopped from
// the owner's thread, served on a thread of its own (one loop for all its
// sockets), its figures and events read once a second and handed on as
// signals, so that the window and the menu bar can show it.
#pragma once

#include "app/tunnel_rates.h"
#include "app/worker_handoff.h"
#include "scanner/command_runner.h"
#include "system/cancellation.h"
#include "tunnel/tunnel.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>

namespace corridex {

class TunnelService : public QObject {
    Q_OBJECT

  public:
    explicit TunnelService(QObject* parent = nullptr);
    // Stops a running tunnel and waits for its thread.
    ~TunnelService() override;
    TunnelService(const TunnelService&) = delete;
    TunnelService& operator=(const TunnelService&) = delete;

    // Opens the tunnel off this thread (the relay's name is resolved there)
    // and serves it; nothing while one runs.
    void start(TunnelSettings settings, CommandRunner runner = systemCommandRunner());
    // Closes the listener and ends every connection; stopped() follows.
    void stop();

    [[nodiscard]] bool running() const { return handoff_.running(); }
    // The last figures read, or nothing before the first.
    [[nodiscard]] const std::optional<TunnelStats>& lastStats() const { return lastStats_; }
    // The rates of the last five minutes, from every reading since the
    // start; kept after a stop until the next start.
    [[nodiscard]] const TunnelRates& rates() const { return rates_; }

  signals:
    // Listening, at "127.0.0.1:1080".
    void started(const QString& listening);
    // The rates with the reading that statsChanged then hands on.
    void ratesChanged(const corridex::TunnelRates& rates);
    void statsChanged(const corridex::TunnelStats& stats);
    void eventHappened(const corridex::TunnelEvent& event);
    // It ended: reason is empty when it was stopped, or says why it could
    // not start.
    void stopped(const QString& reason);

  private:
    void readFigures();
    void ended(Reason&& reason);

    std::shared_ptr<Cancellation> stop_;
    std::mutex mutex_;
    std::shared_ptr<Tunnel> tunnel_; // set by the tunnel's thread once open
    bool announced_ = false;
    std::optional<TunnelStats> lastStats_;
    TunnelRates rates_;
    QTimer ticker_;
    QTimer firstLook_;
    // Last: its thread uses the members above until it is joined.
    WorkerHandoff<Reason> handoff_{this, [this](Reason&& reason) { ended(std::move(reason)); }};
};

} // namespace corridex
