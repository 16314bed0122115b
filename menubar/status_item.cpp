#include "menubar/status_item.h"

#include "app/uplink_role_menu.h"
#include "menubar/status_icons.h"

#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>

namespace corridex {
namespace {

QString text(const std::string& line) {
    return QString::fromStdString(line);
}

QAction* disabled(QMenu& menu, const QString& label) {
    QAction* action = menu.addAction(label);
    action->setEnabled(false);
    return action;
}

} // namespace

StatusItem::StatusItem(NetworkStatus& status, ValueOrReason<std::shared_ptr<LoginItem>> login,
                       QObject* parent)
    : QObject(parent), status_(status), login_(std::move(login)) {
    verdict_ = disabled(menu_, {});
    route_ = disabled(menu_, {});
    tunnelEnd_ = menu_.addSeparator();
    connect(menu_.addAction("Scan now"), &QAction::triggered, &status_, &NetworkStatus::scanNow);
    connect(menu_.addAction("Probe paths now"), &QAction::triggered, &status_,
            &NetworkStatus::probeNow);
    connect(menu_.addAction("Open Corridex"), &QAction::triggered, this,
            &StatusItem::openRequested);
    connect(menu_.addAction("Copy report"), &QAction::triggered, this, &StatusItem::copyReport);
    menu_.addSeparator();
    useAllPaths_ = menu_.addAction("Use all paths");
    useAllPaths_->setCheckable(true);
    connect(useAllPaths_, &QAction::toggled, this, &StatusItem::useAllPathsToggled);
    systemProxy_ = menu_.addAction("Send this computer's traffic through it");
    offerSystemProxy();
    connect(menu_.addAction("Relay settings\u2026"), &QAction::triggered, this,
            &StatusItem::relaySettingsRequested);
    roles_ = menu_.addMenu("Uplink roles");
    connect(roles_, &QMenu::aboutToShow, this, &StatusItem::showUplinkRoles);
    showUplinkRoles();
    menu_.addSeparator();
    openAtLogin_ = menu_.addAction("Open at login");
    openAtLogin_->setCheckable(true);
    if (const auto* reason = std::get_if<Reason>(&login_)) {
        openAtLogin_->setEnabled(false);
        openAtLogin_->setToolTip(text(reason->message));
    } else {
        showOpenAtLogin();
        connect(&menu_, &QMenu::aboutToShow, this, &StatusItem::showOpenAtLogin);
    }
    connect(openAtLogin_, &QAction::toggled, this, &StatusItem::setOpenAtLogin);
    menu_.addSeparator();
    QAction* quit = menu_.addAction("Quit");
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &StatusItem::quitRequested);
    tray_.setContextMenu(&menu_);

    connect(&status_, &NetworkStatus::scanReady, this, &StatusItem::refresh);
    connect(&status_, &NetworkStatus::probeReady, this, &StatusItem::probed);
    // A due probe not sent for want of a route sees nothing usable.
    connect(&status_, &NetworkStatus::probeSkipped, this, [this] {
        refresh();
        noticeChanges({});
    });
    watchTunnel();
    refresh();
}

void StatusItem::show() {
    tray_.show();
}

const NetworkFacts* StatusItem::scan() const {
    const ScanReport* report = status_.lastScan();
    return report != nullptr ? &report->facts : nullptr;
}

void StatusItem::refresh() {
    const ProbeReport* probe = status_.lastProbe() ? &*status_.lastProbe() : nullptr;
    state_ = pathState(scan(), probe);
    const TunnelService& tunnel = status_.tunnel();
    const TunnelStats* stats = tunnel.lastStats() ? &*tunnel.lastStats() : nullptr;
    const char* icon = statusIconResource(state_, tunnelState());
    if (drawn_ != icon) {
        tray_.setIcon(statusIcon(state_, tunnelState()));
        drawn_ = icon;
    }
    QString tooltip = text(tooltipText(scan(), probe));
    for (const std::string& line : tunnelTooltipLines(tunnel.on(), stats, tunnel.rates())) {
        tooltip += '\n' + text(line);
    }
    tray_.setToolTip(tooltip);
    verdict_->setText(text(stateLine(scan(), probe)));
    route_->setText(text(defaultRouteRow(scan())));
    for (QAction* row : rows_) {
        menu_.removeAction(row);
        delete row;
    }
    rows_.clear();
    if (probe == nullptr) {
        return;
    }
    for (const UplinkRow& row : uplinkRows(*probe)) {
        auto* action = new QAction(text(row.text), &menu_);
        action->setEnabled(false);
        menu_.insertAction(route_, action);
        rows_.append(action);
    }
}

TunnelState StatusItem::tunnelState() const {
    const TunnelService& tunnel = status_.tunnel();
    return corridex::tunnelState(tunnel.on(), tunnel.lastStats() ? &*tunnel.lastStats() : nullptr);
}

void StatusItem::watchTunnel() {
    TunnelService& tunnel = status_.tunnel();
    connect(&tunnel, &TunnelService::started, this, &StatusItem::showTunnel);
    connect(&tunnel, &TunnelService::statsChanged, this, &StatusItem::showTunnel);
    connect(&tunnel, &TunnelService::stopped, this, &StatusItem::showTunnel);
    connect(&tunnel, &TunnelService::eventHappened, this, &StatusItem::noticeTunnel);
}

// The tunnel's line and its uplinks' rows between the route and the
// actions, the same lines as the tooltip's; none while it is off.
void StatusItem::showTunnel() {
    const TunnelService& tunnel = status_.tunnel();
    const TunnelStats* stats = tunnel.lastStats() ? &*tunnel.lastStats() : nullptr;
    const std::vector<std::string> lines = tunnelTooltipLines(tunnel.on(), stats, tunnel.rates());
    // The same rows each second: their texts change in place, so that an
    // open menu does not flicker.
    if (lines.empty() || static_cast<std::size_t>(tunnelRows_.size()) != lines.size() + 1) {
        for (QAction* row : tunnelRows_) {
            menu_.removeAction(row);
            delete row;
        }
        tunnelRows_.clear();
        if (!lines.empty()) {
            tunnelRows_.append(menu_.insertSeparator(tunnelEnd_));
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto* action = new QAction(&menu_);
            action->setEnabled(false);
            menu_.insertAction(tunnelEnd_, action);
            tunnelRows_.append(action);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        tunnelRows_[static_cast<qsizetype>(i) + 1]->setText(text(lines[i]));
    }
    refresh();
}

void StatusItem::showUplinkRoles() {
    roles_->clear();
    const TunnelService& tunnel = status_.tunnel();
    const TunnelStats* stats = tunnel.on() && tunnel.lastStats() ? &*tunnel.lastStats() : nullptr;
    const auto choices = uplinkRoleChoices(stats, scan(), storedRelaySettings());
    roles_->setEnabled(!choices.empty());
    for (const UplinkRoleChoice& choice : choices) {
        // A submenu each: the Mac's menus show no section's title.
        QMenu* uplink =
            roles_->addMenu(text(choice.interface + " (" + uplinkRoleName(choice.role) + ")"));
        auto* group = new QActionGroup(uplink);
        for (const UplinkRole role : {UplinkRole::primary, UplinkRole::backup, UplinkRole::never}) {
            QString label = uplinkRoleName(role);
            label[0] = label[0].toUpper();
            QAction* action = uplink->addAction(label);
            action->setCheckable(true);
            action->setChecked(role == choice.role);
            group->addAction(action);
            connect(action, &QAction::triggered, this, [this, interface = choice.interface, role] {
                chooseUplinkRole(interface, role);
                emit uplinkRoleChosen();
            });
        }
    }
}

void StatusItem::noticeTunnel(const TunnelEvent& event) {
    if (const auto notice = tunnelNotices_.observe(event, TunnelNotices::Clock::now())) {
        tray_.showMessage(text(notice->title), text(notice->body),
                          event.kind == TunnelEventKind::uplinkBack ? QSystemTrayIcon::Information
                                                                    : QSystemTrayIcon::Warning);
    }
}

void StatusItem::probed(const ProbeReport& report) {
    refresh();
    noticeChanges(observationOf(report, scan()));
}

void StatusItem::noticeChanges(const PathObservation& seen) {
    const ProbeReport* probe = status_.lastProbe() ? &*status_.lastProbe() : nullptr;
    const std::vector<PathNotice> notices =
        notices_.observe(seen, stateLine(scan(), probe), PathNotices::Clock::now());
    if (notices.empty()) {
        return;
    }
    const PathNotice notice = combinedNotice(notices);
    tray_.showMessage(text(notice.title), text(notice.body),
                      state_ == PathState::noUsablePath ? QSystemTrayIcon::Warning
                                                        : QSystemTrayIcon::Information);
}

void StatusItem::setUseAllPaths(bool on) {
    const QSignalBlocker quiet(useAllPaths_);
    useAllPaths_->setChecked(on);
}

void StatusItem::copyReport() {
    if (const auto report = status_.reportToCopy()) {
        QGuiApplication::clipboard()->setText(text(*report));
    }
}

// Off until asked; disabled, saying why, where the system's settings cannot
// be set, with "Copy proxy settings" for setting applications by hand.
void StatusItem::offerSystemProxy() {
    SystemProxyService& proxy = status_.systemProxy();
    menu_.setToolTipsVisible(true);
    systemProxy_->setCheckable(true);
    systemProxy_->setChecked(proxy.wanted());
    const auto showAvailability = [this](const QString& reason) {
        systemProxy_->setEnabled(reason.isEmpty());
        systemProxy_->setToolTip(
            reason.isEmpty() ? "While the tunnel runs, the system's proxy settings point at it"
                             : reason + ". \"Copy proxy settings\" gives the lines that set "
                                        "a browser, curl and git.");
    };
    showAvailability(proxy.unavailable().value_or("Checking the system's proxy settings\u2026"));
    connect(&proxy, &SystemProxyService::availabilityChanged, this, showAvailability);
    connect(systemProxy_, &QAction::toggled, &proxy, &SystemProxyService::setWanted);
    connect(&proxy, &SystemProxyService::wantedChanged, this, [this](bool on) {
        const QSignalBlocker quiet(systemProxy_);
        systemProxy_->setChecked(on);
    });
    connect(&proxy, &SystemProxyService::failed, this, [this](const QString& reason) {
        tray_.showMessage("System proxy",
                          reason + "\n\"Copy proxy settings\" gives the lines for a browser, "
                                   "curl and git.",
                          QSystemTrayIcon::Warning);
    });
    connect(menu_.addAction("Copy proxy settings"), &QAction::triggered, this, [this] {
        QGuiApplication::clipboard()->setText(status_.systemProxy().manualSettings());
    });
}

// The system's state, not the last choice: the user may have turned it off
// in the system's settings, or removed the file.
void StatusItem::showOpenAtLogin() {
    if (const auto* item = std::get_if<std::shared_ptr<LoginItem>>(&login_)) {
        const QSignalBlocker quiet(openAtLogin_);
        openAtLogin_->setChecked((*item)->isOn());
    }
}

void StatusItem::setOpenAtLogin(bool on) {
    const auto* item = std::get_if<std::shared_ptr<LoginItem>>(&login_);
    if (item == nullptr) {
        return;
    }
    const std::optional<Reason> failed = on ? (*item)->turnOn() : (*item)->turnOff();
    showOpenAtLogin(); // as it now is, whether that worked or not
    if (failed) {
        tray_.showMessage("Open at login", text(failed->message), QSystemTrayIcon::Warning);
    }
}

} // namespace corridex
