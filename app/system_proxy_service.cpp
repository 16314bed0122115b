#include "app/system_proxy_service.h"

#include "app/system_proxy_record.h"

#include <cstdio>

namespace corridex {
namespace {

QString text(const Reason& reason) {
    return QString::fromStdString(reason.message);
}

} // namespace

SystemProxyService::SystemProxyService(TunnelService& tunnel, Opening open, std::string recordPath,
                                       QObject* parent)
    : QObject(parent), tunnel_(tunnel), open_(std::move(open)), recordPath_(std::move(recordPath)),
      jobs_(std::make_unique<WorkerHandoff<Outcome>>(
          this, [this](Outcome&& outcome) { done(std::move(outcome)); })) {
    connect(&tunnel_, &TunnelService::started, this, &SystemProxyService::tunnelStarted);
    connect(&tunnel_, &TunnelService::stopped, this, &SystemProxyService::tunnelStopped);
}

SystemProxyService::~SystemProxyService() {
    finish();
}

QString SystemProxyService::manualSettings(const QString& listening) {
    const QString socks = "socks5h://" + listening;
    return QString("export ALL_PROXY=%1\n"
                   "curl --proxy %1 https://example.org/\n"
                   "git config --global http.proxy %1\n"
                   "Browsers: a SOCKS 5 proxy at %2, with DNS through the proxy\n")
        .arg(socks, listening);
}

QString SystemProxyService::manualSettings() const {
    return manualSettings(
        QString::fromStdString(authorityOf(target_ ? target_->local : TunnelSettings{}.listen)));
}

void SystemProxyService::start() {
    if (started_ || finished_) {
        return;
    }
    started_ = true;
    jobs_->start([this] { return check(); });
}

void SystemProxyService::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    tunnel_.disconnect(this);
    jobs_.reset(); // waits for a running job; its result is not needed
    if (!started_ || !systemProxyRecordExists(recordPath_)) {
        return;
    }
    auto saved = readSystemProxyRecord(recordPath_);
    if (auto* before = std::get_if<SavedProxy>(&saved);
        before != nullptr && (!proxy().restore(*before) || asBefore(*before))) {
        removeSystemProxyRecord(recordPath_);
    }
    // Whatever is left stays in the record for the next start.
}

void SystemProxyService::setWanted(bool on) {
    if (on == wanted_) {
        return;
    }
    wanted_ = on;
    emit wantedChanged(on);
    if (on && unavailable_ && !unavailable_->isEmpty()) {
        emit failed(*unavailable_);
    }
    reconcile();
}

void SystemProxyService::tunnelStarted(const QString& listening) {
    target_.reset();
    const auto local = parseAuthority(listening.toStdString());
    if (local && !tunnel_.asksLocalLogin()) {
        target_ = ProxyTarget{*local, tunnel_.relay().host};
    } else if (wanted_) {
        emit failed("The tunnel asks local clients to log in, which the system's proxy settings "
                    "cannot do: set each application with its login instead.");
    }
    reconcile();
}

void SystemProxyService::tunnelStopped() {
    target_.reset();
    reconcile();
}

void SystemProxyService::reconcile() {
    if (!started_ || finished_ || !jobs_ || jobs_->running() || !unavailable_) {
        return; // a job's end, or the check's, reconciles again
    }
    const bool wantedNow = wanted_ && unavailable_->isEmpty() && target_.has_value();
    if (applied_ && (!wantedNow || pointed_ != target_)) {
        jobs_->start([this] { return putBack(); });
    } else if (!applied_ && wantedNow) {
        jobs_->start([this, target = *target_] { return apply(target); });
    }
}

void SystemProxyService::done(Outcome&& outcome) {
    if (outcome.availability) {
        const QString reason = *outcome.availability ? text(**outcome.availability) : QString();
        if (unavailable_ != reason) {
            unavailable_ = reason;
            emit availabilityChanged(reason);
        }
    }
    pointed_ = outcome.target;
    setApplied(outcome.applied);
    if (outcome.failure) {
        // Not retried by itself: the next choice, start or stop tries again.
        if (!applied_ && wanted_ && target_) {
            wanted_ = false;
            emit wantedChanged(false);
        }
        emit failed(text(*outcome.failure));
        return;
    }
    reconcile();
}

void SystemProxyService::setApplied(bool applied) {
    if (applied != applied_) {
        applied_ = applied;
        emit appliedChanged(applied);
    }
}

SystemProxy& SystemProxyService::proxy() {
    if (!proxy_) {
        proxy_ = open_();
    }
    return *proxy_;
}

// On the job's thread, as apply() and putBack().
SystemProxyService::Outcome SystemProxyService::check() {
    Outcome outcome;
    outcome.availability = proxy().unavailable();
    if (systemProxyRecordExists(recordPath_)) {
        Outcome back = putBack();
        outcome.applied = back.applied;
        outcome.failure = std::move(back.failure);
    }
    return outcome;
}

SystemProxyService::Outcome SystemProxyService::apply(const ProxyTarget& target) {
    Outcome outcome;
    auto before = proxy().read();
    if (auto* reason = std::get_if<Reason>(&before)) {
        outcome.failure = Reason{"The system's proxy settings cannot be read: " + reason->message};
        return outcome;
    }
    const SavedProxy& saved = std::get<SavedProxy>(before);
    if (auto failed = writeSystemProxyRecord(recordPath_, saved)) {
        outcome.failure = Reason{"Nothing was changed: " + failed->message};
        return outcome;
    }
    if (auto failed = proxy().point(saved, target)) {
        // A refusal of the first change (a standard user on the Mac) leaves
        // nothing to put back, and putting back would be refused too.
        const bool back = asBefore(saved) || !proxy().restore(saved);
        if (back) {
            removeSystemProxyRecord(recordPath_);
        }
        outcome.applied = !back;
        outcome.failure =
            Reason{"The system's proxy settings could not be set: " + failed->message +
                   (back ? "; they are as they were" : "; not all could be put back")};
        return outcome;
    }
    outcome.applied = true;
    outcome.target = target;
    return outcome;
}

bool SystemProxyService::asBefore(const SavedProxy& saved) {
    auto now = proxy().read();
    return std::holds_alternative<SavedProxy>(now) && std::get<SavedProxy>(now) == saved;
}

SystemProxyService::Outcome SystemProxyService::putBack() {
    Outcome outcome;
    auto saved = readSystemProxyRecord(recordPath_);
    if (auto* reason = std::get_if<Reason>(&saved)) {
        // Kept for the user to see; not read again at every start.
        const std::string aside = recordPath_ + ".unreadable";
        std::rename(recordPath_.c_str(), aside.c_str());
        outcome.failure =
            Reason{"The proxy settings from before were not put back: " + reason->message +
                   " (kept as " + aside + ")"};
        return outcome;
    }
    if (auto failed = proxy().restore(std::get<SavedProxy>(saved));
        failed && !asBefore(std::get<SavedProxy>(saved))) {
        outcome.applied = true;
        outcome.failure =
            Reason{"The proxy settings from before were not all put back: " + failed->message +
                   " (the record stays in " + recordPath_ + ")"};
        return outcome;
    }
    if (auto failed = removeSystemProxyRecord(recordPath_)) {
        outcome.failure = *failed; // put back, but the record stays; the next start does it again
    }
    return outcome;
}

} // namespace corridex
