// The tunnel below path quality: the "Use all paths" switch, "Relay
// settings…" and "Test paths", the tunnel's state and relay, the chart of
// each uplink's rate over the last five minutes, the totals, and the last
// events. A view: it draws the service's figures, rates and events as it is
// given them and keeps nothing of its own.
#pragma once

#include "app/tunnel_rates.h"
#include "app/tunnel_service.h"
#include "ui/rate_chart.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <deque>

namespace corridex {

class TunnelSection : public QFrame {
    Q_OBJECT

  public:
    TunnelSection();

    [[nodiscard]] QCheckBox* useAllPaths() const { return useAllPaths_; }
    [[nodiscard]] QPushButton* settingsButton() const { return settingsButton_; }
    [[nodiscard]] QPushButton* testButton() const { return testButton_; }
    [[nodiscard]] QLabel* stateLine() const { return state_; }
    [[nodiscard]] QLabel* relayLine() const { return relay_; }
    [[nodiscard]] QLabel* uplinks() const { return uplinks_; }
    [[nodiscard]] QLabel* totals() const { return totals_; }
    [[nodiscard]] QLabel* events() const { return events_; }
    [[nodiscard]] RateChart* chart() const { return chart_; }

  public slots:
    // The switch as the tunnel is, without asking for a change.
    void setUseAllPaths(bool on);
    // What the service holds now: running or not, its relay, its last
    // figures (null before the first), rates and events.
    void showTunnel(const corridex::TunnelService& tunnel);
    // Said to screen readers when the tunnel could not start or stopped.
    void showStopped(const QString& reason);
    // The test of the paths: its step while it runs (the button then
    // cancels it), then its answer or why there is none.
    void showPathTestStep(int step, int steps, const QString& what);
    void showPathTestAnswer(const QString& answer);

  signals:
    void useAllPathsToggled(bool on);
    void relaySettingsRequested();
    void pathTestRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<QCheckBox> useAllPaths_;
    QPointer<QPushButton> settingsButton_;
    QPointer<QPushButton> testButton_;
    QPointer<QLabel> state_;
    QPointer<QLabel> relay_;
    QPointer<RateChart> chart_;
    QPointer<QLabel> uplinks_; // the menu's rows: rate, share, role, cap
    QPointer<QLabel> totals_;
    QPointer<QLabel> events_;
    QPointer<QLabel> pathTest_;
    QString announced_; // the state line last said to screen readers
};

// "12:04:31 uplink out en5: no answer from the relay by en5", one a line,
// the newest first.
QString recentEventsText(const std::deque<RecentTunnelEvent>& events);

} // namespace corridex
