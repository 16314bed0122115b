#include "app/tunnel_switch.h"

#include "app/relay_settings.h"

#include <QPointer>

#include <utility>

namespace corridex {

TunnelSwitch::TunnelSwitch(NetworkStatus& status, SettingsSource saved, QObject* parent)
    : QObject(parent), status_(status), saved_(std::move(saved)) {
    connect(&status_.tunnel(), &TunnelService::stopped, this, &TunnelSwitch::tunnelStopped);
    connect(&status_, &NetworkStatus::scanReady, this, [this] {
        if (std::exchange(waitingForScan_, false) && wanted_) {
            begin();
        }
    });
}

void TunnelSwitch::restore() {
    if (storedUseAllPaths() && !wanted_) {
        wanted_ = true;
        emit switched(true);
        begin();
    }
}

void TunnelSwitch::startWith(TunnelSettings settings) {
    commandLine_ = std::move(settings);
    if (!wanted_) {
        wanted_ = true;
        emit switched(true);
    }
    begin();
}

void TunnelSwitch::settingsChanged() {
    commandLine_.reset();
    if (!wanted_) {
        return;
    }
    if (status_.tunnel().running()) {
        status_.stopTunnel(); // stopped() begins it again
    } else {
        begin();
    }
}

void TunnelSwitch::setOn(bool on) {
    storeUseAllPaths(on);
    if (on == wanted_) {
        return;
    }
    wanted_ = on;
    emit switched(on);
    if (on) {
        begin();
    } else {
        ++asked_; // a read under way is not used
        status_.stopTunnel();
    }
}

void TunnelSwitch::begin() {
    if (status_.tunnel().running()) {
        return; // stopping: its stopped() begins it again
    }
    // Without uplinks named the tunnel takes the last scan's: at login, the
    // first scan may not have ended yet.
    if (status_.lastScan() == nullptr && (!commandLine_ || commandLine_->uplinks.empty())) {
        waitingForScan_ = true;
        return;
    }
    if (commandLine_) {
        status_.startTunnel(*commandLine_);
        return;
    }
    const unsigned asked = ++asked_;
    QPointer<TunnelSwitch> self(this);
    saved_([self, asked](ValueOrReason<TunnelSettings> read) {
        if (self == nullptr || asked != self->asked_ || !self->wanted_) {
            return;
        }
        if (const auto* reason = std::get_if<Reason>(&read)) {
            self->fail(QString::fromStdString(reason->message));
            return;
        }
        if (!self->status_.tunnel().running()) {
            self->status_.startTunnel(std::move(std::get<TunnelSettings>(read)));
        }
    });
}

void TunnelSwitch::tunnelStopped(const QString& reason) {
    if (!wanted_) {
        return;
    }
    if (!reason.isEmpty()) {
        fail(reason);
        return;
    }
    begin(); // stopped for new settings, or turned off and on again meanwhile
}

void TunnelSwitch::fail(const QString& reason) {
    wanted_ = false;
    emit switched(false);
    emit refused(reason);
}

} // namespace corridex
