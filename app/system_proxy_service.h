// "Send this computer's traffic through it": while the tunnel runs and the
// user asked for it, the system's proxy settings point at the tunnel's
// local proxy; what they were is written down before they change and put
// back when the tunnel stops, when the program quits, and at the next start
// after a crash (the record is still there). One place, listening to the
// tunnel's service, whatever view turns it on; the commands run off the GUI
// thread, one job at a time.
#pragma once

#include "app/system_proxy.h"
#include "app/tunnel_service.h"
#include "app/worker_handoff.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corridex {

class SystemProxyService : public QObject {
    Q_OBJECT

  public:
    using Opening = std::function<std::unique_ptr<SystemProxy>()>;

    // Nothing runs before start(). open gives this system's settings (made
    // on first use, off the GUI thread); the record is kept at recordPath.
    SystemProxyService(
        TunnelService& tunnel, Opening open = [] { return thisSystemProxy(systemCommandRunner()); },
        std::string recordPath = systemProxyRecordPath(), QObject* parent = nullptr);
    // finish().
    ~SystemProxyService() override;
    SystemProxyService(const SystemProxyService&) = delete;
    SystemProxyService& operator=(const SystemProxyService&) = delete;

    // Finds out whether the settings can be set here, and puts back what a
    // crashed run left set. Once, at the program's start.
    void start();
    // At quit: waits for a running job, then puts back what is set, on this
    // thread (the program is ending); nothing more after it.
    void finish();

    [[nodiscard]] bool wanted() const { return wanted_; }
    // Whether the system's settings now point at the tunnel (as far as the
    // last job knows).
    [[nodiscard]] bool applied() const { return applied_; }
    // Known once start()'s check has run: empty when they can be set,
    // otherwise why not.
    [[nodiscard]] const std::optional<QString>& unavailable() const { return unavailable_; }

    // The lines that set a browser, curl and git to use the local proxy at
    // listening ("127.0.0.1:1080"), for where the system's cannot be set.
    [[nodiscard]] static QString manualSettings(const QString& listening);
    // The same for the running tunnel's, or the default listener.
    [[nodiscard]] QString manualSettings() const;

  public slots:
    // The user's choice: takes effect while the tunnel runs.
    void setWanted(bool on);

  signals:
    void wantedChanged(bool on);
    // Once known (after start()), and whenever it changes: empty when the
    // settings can be set, else the reason.
    void availabilityChanged(const QString& reason);
    void appliedChanged(bool applied);
    // A change refused or not put back, in words for a notice.
    void failed(const QString& reason);

  private:
    struct Outcome {
        std::optional<std::optional<Reason>> availability; // from the check
        bool applied = false;
        std::optional<ProxyTarget> target; // what it points at, when applied
        std::optional<Reason> failure;
    };

    void tunnelStarted(const QString& listening);
    void tunnelStopped();
    void reconcile();
    void done(Outcome&& outcome);
    void setApplied(bool applied);
    SystemProxy& proxy();

    Outcome check();
    Outcome apply(const ProxyTarget& target);
    Outcome putBack();
    // Whether the settings read now are those saved.
    bool asBefore(const SavedProxy& saved);

    TunnelService& tunnel_;
    Opening open_;
    std::string recordPath_;
    std::unique_ptr<SystemProxy> proxy_; // used by one job at a time
    bool started_ = false;
    bool finished_ = false;
    bool wanted_ = false;
    bool applied_ = false;
    std::optional<QString> unavailable_;
    std::optional<ProxyTarget> target_;  // the running tunnel's
    std::optional<ProxyTarget> pointed_; // what the settings point at
    std::unique_ptr<WorkerHandoff<Outcome>> jobs_;
};

} // namespace corridex
