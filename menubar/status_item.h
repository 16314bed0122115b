// The status item in the menu bar (the tray on Linux): a view of the
// network status that shows the paths' state as its icon and tooltip, lists
// the uplinks in its menu, and posts a system notice when a path changes
// (the rule of PathNotices).
#pragma once

#include "app/network_status.h"
#include "app/path_notices.h"
#include "app/path_state.h"
#include "app/tunnel_notices.h"
#include "app/tunnel_state.h"
#include "system/login_entry.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <optional>

namespace corridex {

class StatusItem : public QObject {
    Q_OBJECT

  public:
    // login: what "Open at login" turns on and off, its check mark read
    // from it whenever the menu opens; none when it cannot be had (the
    // action then says why and stays off).
    StatusItem(NetworkStatus& status, ValueOrReason<std::shared_ptr<LoginItem>> login,
               QObject* parent = nullptr);

    void show();
    [[nodiscard]] PathState state() const { return state_; }
    [[nodiscard]] TunnelState tunnelState() const;
    [[nodiscard]] QSystemTrayIcon& tray() { return tray_; }
    [[nodiscard]] QMenu& menu() { return menu_; }

  public slots:
    // "Use all paths" checked or not, as the switch now is.
    void setUseAllPaths(bool on);

  signals:
    void openRequested();
    void quitRequested();
    // The user checked or unchecked "Use all paths".
    void useAllPathsToggled(bool on);
    void relaySettingsRequested();
    // An uplink's role chosen in "Uplink roles" and saved: a running tunnel
    // restarts with it.
    void uplinkRoleChosen();

  private:
    void refresh();
    void probed(const ProbeReport& report);
    void noticeChanges(const PathObservation& seen);
    void copyReport();
    void setOpenAtLogin(bool on);
    void showOpenAtLogin();
    void offerSystemProxy();
    [[nodiscard]] const NetworkFacts* scan() const;
    // The tunnel's rows, tooltip lines, icon and notices, from the
    // service's signals.
    void watchTunnel();
    void showTunnel();
    void noticeTunnel(const TunnelEvent& event);
    // "Uplink roles": per uplink Primary, Backup and Never, the role in use checked.
    void showUplinkRoles();

    NetworkStatus& status_;
    ValueOrReason<std::shared_ptr<LoginItem>> login_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    QAction* verdict_ = nullptr;
    QAction* route_ = nullptr;
    QList<QAction*> rows_; // one per uplink, between the verdict and the route
    QAction* openAtLogin_ = nullptr;
    QAction* systemProxy_ = nullptr; // "Send this computer's traffic through it"
    QAction* useAllPaths_ = nullptr;
    QMenu* roles_ = nullptr;
    PathState state_ = PathState::checking;
    const char* drawn_ = nullptr; // the icon's resource
    PathNotices notices_;
    QAction* tunnelEnd_ = nullptr; // the separator after the tunnel's rows
    QList<QAction*> tunnelRows_;   // its line and one per uplink, after the route
    TunnelNotices tunnelNotices_;
};

} // namespace corridex
