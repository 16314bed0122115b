#include "app/tunnel_service.h"

#include "system/host_port.h"

namespace corridex {

TunnelService::TunnelService(QObject* parent) : QObject(parent) {
    ticker_.setInterval(1000);
    firstLook_.setInterval(50);
    firstLook_.setSingleShot(true);
    connect(&ticker_, &QTimer::timeout, this, &TunnelService::readFigures);
    connect(&firstLook_, &QTimer::timeout, this, &TunnelService::readFigures);
}

TunnelService::~TunnelService() {
    if (stop_) {
        stop_->cancel();
    }
}

void TunnelService::start(TunnelSettings settings, CommandRunner runner) {
    if (running()) {
        return;
    }
    stop_ = std::make_shared<Cancellation>();
    announced_ = false;
    given_ = false;
    lastStats_.reset();
    relay_ = settings.relay;
    asksLocalLogin_ = settings.localLogin.has_value();
    rates_.clear();
    recent_.clear();
    relayName_ = authorityOf(settings.relay);
    handoff_.start([this, stop = stop_, settings = std::move(settings),
                    runner = std::move(runner)]() mutable -> Reason {
        auto opened = Tunnel::open(std::move(settings), std::move(runner));
        if (auto* reason = std::get_if<Reason>(&opened)) {
            return *reason;
        }
        std::shared_ptr<Tunnel> tunnel = std::move(std::get<std::unique_ptr<Tunnel>>(opened));
        {
            const std::lock_guard lock(mutex_);
            tunnel_ = tunnel;
        }
        tunnel->run(*stop);
        return {};
    });
    // The first look soon, so that "started" does not wait a whole second.
    firstLook_.start();
    ticker_.start();
}

void TunnelService::stop() {
    if (stop_) {
        stop_->cancel();
    }
    if (given_ && !running()) {
        given_ = false;
        emit stopped({});
    }
}

void TunnelService::readFigures() {
    std::shared_ptr<Tunnel> tunnel;
    {
        const std::lock_guard lock(mutex_);
        tunnel = tunnel_;
    }
    if (!tunnel) {
        return;
    }
    if (!announced_) {
        announced_ = true;
        emit started(QString::fromStdString(tunnel->listening()));
    }
    take(tunnel->stats(), tunnel->takeEvents(), TunnelRates::Clock::now());
}

void TunnelService::record(const TunnelStats& stats, const std::vector<TunnelEvent>& events,
                           TunnelRates::Clock::time_point at) {
    given_ = true;
    take(stats, events, at);
}

void TunnelService::take(const TunnelStats& stats, const std::vector<TunnelEvent>& events,
                         TunnelRates::Clock::time_point at) {
    for (const TunnelEvent& event : events) {
        recent_.push_back({QTime::currentTime(), event});
        if (recent_.size() > recentEventCount) {
            recent_.pop_front();
        }
        emit eventHappened(event);
    }
    lastStats_ = stats;
    rates_.add(stats, at);
    emit ratesChanged(rates_);
    emit statsChanged(stats);
}

void TunnelService::ended(Reason&& reason) {
    ticker_.stop();
    firstLook_.stop();
    readFigures(); // the last events: endpoints removed, stopped
    {
        const std::lock_guard lock(mutex_);
        tunnel_.reset();
    }
    given_ = false;
    emit stopped(QString::fromStdString(reason.message));
}

} // namespace corridex
