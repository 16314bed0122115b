#include "main/menu_bar_shell.h"

#include "menubar/dock_presence.h"

#include <QApplication>
#include <QEvent>

namespace corridex {

MenuBarShell::MenuBarShell(CorridexApp& app, ProbeRun regularProbe,
                           std::chrono::milliseconds interval,
                           ValueOrReason<std::shared_ptr<LoginItem>> login)
    : app_(app), item_(app.status(), std::move(login)) {
    app_.status().probeRegularly(std::move(regularProbe), interval);
    // Targets chosen in the window serve the item's probes too.
    connect(&app_, &CorridexApp::probeTargetsChosen, this,
            [this, interval](const std::vector<std::string>& targets) {
                app_.status().probeRegularly(probeRunForTargets(targets, lightProbeSettings),
                                             interval);
            });
    connect(&item_, &StatusItem::openRequested, this, &MenuBarShell::openWindow);
    // "Use all paths" is the switch's; the item shows what it is, and says
    // why when turning it on did not start the tunnel.
    TunnelSwitch& tunnel = app_.tunnelSwitch();
    item_.setUseAllPaths(tunnel.on());
    connect(&item_, &StatusItem::useAllPathsToggled, &tunnel, &TunnelSwitch::setOn);
    connect(&tunnel, &TunnelSwitch::switched, &item_, &StatusItem::setUseAllPaths);
    connect(&tunnel, &TunnelSwitch::refused, this, [this](const QString& reason) {
        item_.tray().showMessage("Use all paths", reason, QSystemTrayIcon::Warning);
    });
    connect(&item_, &StatusItem::relaySettingsRequested, &app_, &CorridexApp::openRelaySettings);
    connect(&item_, &StatusItem::uplinkRoleChosen, &tunnel, &TunnelSwitch::settingsChanged);
    connect(&item_, &StatusItem::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
#if !defined(Q_OS_MACOS)
    // Clicking the item on Linux (where the menu is the right button's)
    // opens the window too. Not on the Mac: its status item's menu opens on
    // every click, and Qt's Cocoa tray reports that click as Trigger
    // (qcocoasystemtrayicon.mm: emitActivated, on the button's action or
    // when the menu begins tracking), so the window comes from the menu.
    connect(&item_.tray(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    openWindow();
                }
            });
#endif
}

void MenuBarShell::start() {
    QApplication::setQuitOnLastWindowClosed(false);
    showInDock(false);
    // Corridex.app opened again while this instance runs shows its window.
    whenReopened([this] { openWindow(); });
    item_.show();
    app_.status().start();
    app_.status().systemProxy().start();
}

void MenuBarShell::openWindow() {
    const bool built = app_.window() != nullptr;
    showInDock(true);
    app_.openWindow();
    if (!built) {
        app_.window()->installEventFilter(this);
    }
}

bool MenuBarShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == app_.window() && event->type() == QEvent::Hide &&
        !app_.window()->isMinimized()) {
        showInDock(false); // back to an agent once the window is closed
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corridex
