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
#include <QTime>
#include <QTimer>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corridex {

// An event as the views list it: when it reached the service.
struct RecentTunnelEvent {
    QTime at;
    TunnelEvent event;
};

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
    // The relay of the tunnel last started, and whether its local clients
    // must log in (what the system's proxy settings need to know).
    [[nodiscard]] const Destination& relay() const { return relay_; }
    [[nodiscard]] bool asksLocalLogin() const { return asksLocalLogin_; }
    // What the views show as on: running, or given readings by record().
    [[nodiscard]] bool on() const { return running() || given_; }
    // One reading handed on as the tunnel's own are (events, rates, then
    // figures), given from outside: the window's tests and screenshots
    // draw figures no network makes. Ends at the next start or stop.
    void record(const TunnelStats& stats, const std::vector<TunnelEvent>& events,
                TunnelRates::Clock::time_point at);
    // The last figures read, or nothing before the first.
    [[nodiscard]] const std::optional<TunnelStats>& lastStats() const { return lastStats_; }
    // The rates of the last five minutes, from every reading since the
    // start; kept after a stop until the next start.
    [[nodiscard]] const TunnelRates& rates() const { return rates_; }
    // The last events, the newest last; kept after a stop like the rates.
    static constexpr std::size_t recentEventCount = 6;
    [[nodiscard]] const std::deque<RecentTunnelEvent>& recentEvents() const { return recent_; }
    // The relay it was started with ("relay.example:3129"), empty before.
    [[nodiscard]] const std::string& relayName() const { return relayName_; }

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
    void take(const TunnelStats& stats, const std::vector<TunnelEvent>& events,
              TunnelRates::Clock::time_point at);
    void ended(Reason&& reason);

    std::shared_ptr<Cancellation> stop_;
    std::mutex mutex_;
    std::shared_ptr<Tunnel> tunnel_; // set by the tunnel's thread once open
    bool announced_ = false;
    bool given_ = false;
    std::optional<TunnelStats> lastStats_;
    Destination relay_;
    bool asksLocalLogin_ = false;
    TunnelRates rates_;
    std::deque<RecentTunnelEvent> recent_;
    std::string relayName_;
    QTimer ticker_;
    QTimer firstLook_;
    // Last: its thread uses the members above until it is joined.
    WorkerHandoff<Reason> handoff_{this, [this](Reason&& reason) { ended(std::move(reason)); }};
};

} // namespace corridex
