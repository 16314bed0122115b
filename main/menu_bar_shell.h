// The menu-bar mode: the application runs as its status item, with no
// window at start and no Dock icon on the Mac; the item's menu opens the
// window (regular in the Dock while it is open), and closing the window
// leaves the item running until "Quit".
#pragma once

#include "main/corridex_app.h"
#include "menubar/status_item.h"

#include <QObject>

namespace corridex {

class MenuBarShell : public QObject {
    Q_OBJECT

  public:
    // The status probes by itself with regularProbe every interval.
    MenuBarShell(CorridexApp& app, ProbeRun regularProbe, std::chrono::milliseconds interval,
                 ValueOrReason<std::shared_ptr<LoginItem>> login);

    // Shows the item and starts the status; once the event loop runs.
    Q_INVOKABLE void start();

    [[nodiscard]] StatusItem& item() { return item_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openWindow();

    CorridexApp& app_;
    StatusItem item_;
};

} // namespace corridex
