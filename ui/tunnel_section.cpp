#include "ui/tunnel_section.h"

#include "app/tunnel_state.h"
#include "ui/accessibility.h"
#include "ui/action_button.h"
#include "ui/app_style.h"
#include "ui/label_builder.h"
#include "ui/qt_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

namespace corridex {

// The panel's place inside the section: the page's margins, as the probe
// section keeps them.
constexpr int sideMargin = 24;
constexpr int bottomMargin = 24;

// A label whose text changes with each reading: the page's labels keep
// their heights for a text set once.
QLabel* changingLabel(const char* name, double size, const ThemeColor& color, QFont::Weight weight,
                      bool mono) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    styleLabel(*label, size, color, weight, mono);
    return label;
}

TunnelSection::TunnelSection() {
    setObjectName("tunnelSection");
    setAccessibleName("Tunnel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sideMargin + 16, 14, sideMargin + 16, bottomMargin + 14);
    layout->setSpacing(8);
    QLabel* heading = buildLabel("TUNNEL", 11, Theme::accent, QFont::Bold, true);
    heading->setAccessibleName("Tunnel");
    markHeading(*heading);
    layout->addWidget(heading);

    auto* controls = new QHBoxLayout;
    useAllPaths_ = new QCheckBox("Use all paths");
    useAllPaths_->setObjectName("useAllPaths");
    useAllPaths_->setToolTip("Carry connections through the relay over every uplink at once");
    useAllPaths_->setAccessibleDescription(
        "Starts or stops the local proxy that carries connections over every uplink");
    QFont font = useAllPaths_->font();
    font.setPixelSize(14);
    font.setBold(true);
    useAllPaths_->setFont(font);
    connect(useAllPaths_, &QCheckBox::toggled, this, &TunnelSection::useAllPathsToggled);
    controls->addWidget(useAllPaths_);
    settingsButton_ = newActionButton("Relay settings\u2026");
    settingsButton_->setObjectName("relaySettingsButton");
    settingsButton_->setToolTip("The relay's address, its certificate and the login");
    connect(settingsButton_, &QPushButton::clicked, this, &TunnelSection::relaySettingsRequested);
    controls->addWidget(settingsButton_);
    testButton_ = newActionButton("Test paths");
    testButton_->setObjectName("pathTestButton");
    testButton_->setToolTip("Measure what each uplink carries through the relay");
    connect(testButton_, &QPushButton::clicked, this, &TunnelSection::pathTestRequested);
    controls->addWidget(testButton_);
    controls->addStretch(1);
    layout->addLayout(controls);

    state_ = changingLabel("tunnelState", 18, Theme::text, QFont::Bold, false);
    layout->addWidget(state_);
    relay_ = changingLabel("tunnelRelay", 12, Theme::muted, QFont::Normal, true);
    layout->addWidget(relay_);
    chart_ = new RateChart;
    layout->addWidget(chart_);
    uplinks_ = changingLabel("tunnelUplinks", 12, Theme::muted, QFont::Normal, true);
    uplinks_->setAccessibleName("Uplinks");
    layout->addWidget(uplinks_);
    totals_ = changingLabel("tunnelTotals", 12, Theme::muted, QFont::Normal, true);
    layout->addWidget(totals_);
    events_ = changingLabel("tunnelEvents", 12, Theme::muted, QFont::Normal, true);
    events_->setAccessibleName("Last events");
    layout->addWidget(events_);
    pathTest_ = changingLabel("pathTestAnswer", 12, Theme::text, QFont::Normal, true);
    pathTest_->setAccessibleName("Test of the paths");
    pathTest_->hide();
    layout->addWidget(pathTest_);
    setTabOrder(useAllPaths_, settingsButton_);
    setTabOrder(settingsButton_, testButton_);
}

void TunnelSection::setUseAllPaths(bool on) {
    const QSignalBlocker quiet(useAllPaths_);
    useAllPaths_->setChecked(on);
}

void TunnelSection::showTunnel(const TunnelService& tunnel) {
    const TunnelStats* stats = tunnel.lastStats() ? &*tunnel.lastStats() : nullptr;
    const bool running = tunnel.on();
    const QString line = QString::fromStdString(tunnelLine(running, stats, tunnel.rates()));
    state_->setText(line);
    setAccessibleDescription(line);
    // Said when the state changes (not each second's rate).
    const QString said = line.section(QString::fromUtf8(" \u00b7 "), 0, 0);
    if (said != announced_ && isVisible()) {
        announce(*state_, said);
    }
    announced_ = said;
    QString relay = tunnel.relayName().empty()
                        ? QString("Relay")
                        : "Relay " + QString::fromStdString(tunnel.relayName());
    if (running && stats != nullptr) {
        relay += ": " + QString::fromStdString(stats->relay);
        if (!stats->listen.empty()) {
            relay += " \u00b7 local proxy " + QString::fromStdString(stats->listen);
        }
    } else if (tunnel.relayName().empty()) {
        relay = "No relay yet: \"Relay settings\u2026\" names one.";
    }
    relay_->setText(relay);
    chart_->showRates(tunnel.rates());
    // The tooltip's rows after its line: each uplink's role and cap with its rate.
    QStringList rows;
    for (const std::string& row : tunnelTooltipLines(running, stats, tunnel.rates())) {
        rows << QString::fromStdString(row);
    }
    if (!rows.isEmpty()) {
        rows.removeFirst();
    }
    uplinks_->setText(rows.join('\n'));
    uplinks_->setVisible(!rows.isEmpty());
    totals_->setText(stats != nullptr ? QString::fromStdString(tunnelTotalsLine(*stats))
                                      : QString());
    totals_->setVisible(stats != nullptr);
    events_->setText(recentEventsText(tunnel.recentEvents()));
    events_->setVisible(!tunnel.recentEvents().empty());
}

void TunnelSection::showStopped(const QString& reason) {
    if (!reason.isEmpty()) {
        state_->setText("Tunnel: off \u00b7 " + reason);
        announce(*state_, "The tunnel could not start: " + reason);
        announced_ = state_->text();
    }
}

void TunnelSection::showPathTestStep(int step, int steps, const QString& what) {
    testButton_->setText("Cancel test");
    const QString line =
        QString("Testing the paths, step %1 of %2: %3\u2026").arg(step).arg(steps).arg(what);
    pathTest_->setText(line);
    pathTest_->show();
    if (step == 1) {
        announce(*pathTest_, "Testing the paths");
    }
}

void TunnelSection::showPathTestAnswer(const QString& answer) {
    testButton_->setText("Test paths");
    pathTest_->setText(answer);
    pathTest_->setVisible(!answer.isEmpty());
    if (!answer.isEmpty()) {
        announce(*pathTest_, answer);
    }
}

void TunnelSection::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(cardBorder), 1));
    painter.setBrush(toQColor(Theme::panel));
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(sideMargin + 0.5, 0.5, -sideMargin - 0.5, -bottomMargin - 0.5), 8,
        8);
}

QString recentEventsText(const std::deque<RecentTunnelEvent>& events) {
    QStringList lines;
    for (const RecentTunnelEvent& recent : events) {
        QString line = recent.at.toString("HH:mm:ss") + " " +
                       QString::fromUtf8(tunnelEventName(recent.event.kind));
        if (!recent.event.interface.empty()) {
            line += " " + QString::fromStdString(recent.event.interface);
        }
        if (!recent.event.detail.empty()) {
            line += ": " + QString::fromStdString(recent.event.detail);
        }
        lines.prepend(line); // the newest first
    }
    return lines.join('\n');
}

} // namespace corridex
