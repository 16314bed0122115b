#include "app/tunnel_service.h"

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
    lastStats_.reset();
    rates_.clear();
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
    for (const TunnelEvent& event : tunnel->takeEvents()) {
        emit eventHappened(event);
    }
    lastStats_ = tunnel->stats();
    rates_.add(*lastStats_, TunnelRates::Clock::now());
    emit ratesChanged(rates_);
    emit statsChanged(*lastStats_);
}

void TunnelService::ended(Reason&& reason) {
    ticker_.stop();
    firstLook_.stop();
    readFigures(); // the last events: endpoints removed, stopped
    {
        const std::lock_guard lock(mutex_);
        tunnel_.reset();
    }
    emit stopped(QString::fromStdString(reason.message));
}

} // namespace corridex
