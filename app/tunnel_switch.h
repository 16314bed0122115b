// "Use all paths": whether the tunnel is wanted, decided in one place for
// the menu bar's item and the window's switch, which both call setOn() and
// show switched(). It starts and stops the tunnel as the status's service,
// and is remembered, so that a program started at login with it on starts
// the tunnel.
#pragma once

#include "app/network_status.h"
#include "system/value_or_reason.h"
#include "tunnel/tunnel_settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corridex {

class TunnelSwitch : public QObject {
    Q_OBJECT

  public:
    // The saved settings with the keychain's password, read without
    // blocking this thread; done is called on it, once.
    using SettingsReady = std::function<void(ValueOrReason<TunnelSettings>)>;
    using SettingsSource = std::function<void(SettingsReady done)>;

    TunnelSwitch(NetworkStatus& status, SettingsSource saved, QObject* parent = nullptr);

    [[nodiscard]] bool on() const { return wanted_; }

    // On at start when it was left on.
    void restore();
    // On for this run with the command line's settings (nothing
    // remembered); the saved ones again once the user saves new ones.
    void startWith(TunnelSettings settings);
    // The saved settings changed: a running tunnel restarts with them.
    void settingsChanged();

  public slots:
    // Remembered; the tunnel starts (the settings read first) or stops.
    void setOn(bool on);

  signals:
    // on() changed.
    void switched(bool on);
    // Turning on did not start the tunnel (no settings, no password, the
    // relay's name not resolved, …): the switch is off for this run, still
    // remembered on, and this says why.
    void refused(const QString& reason);

  private:
    void begin();
    void tunnelStopped(const QString& reason);
    void fail(const QString& reason);

    NetworkStatus& status_;
    SettingsSource saved_;
    std::optional<TunnelSettings> commandLine_;
    bool wanted_ = false;
    bool waitingForScan_ = false; // the uplinks are the first scan's
    unsigned asked_ = 0;          // which read of the settings is the latest
};

} // namespace corridex
