#include "ui/path_quality_view.h"

#include "probe/probe_figures.h"
#include "ui/accessibility.h"
#include "ui/label_builder.h"
#include "ui/qt_theme.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corridex {
namespace {

QString summary(const PathResult& path) {
    const PathSummary parts = pathSummary(path);
    return QString::fromStdString(parts.median + " · " + parts.jitter + " · " + parts.loss + " · " +
                                  parts.verdict +
                                  (parts.lastError.empty() ? "" : " (" + parts.lastError + ")"));
}

} // namespace

TripQuality tripQuality(double roundTripMs) {
    if (roundTripMs < 50) {
        return TripQuality::good;
    }
    return roundTripMs < 150 ? TripQuality::fair : TripQuality::poor;
}

double tripBarHeight(double roundTripMs) {
    return std::clamp(std::log10(std::max(roundTripMs, 1.0)) / 3.0, 0.08, 1.0);
}

namespace {

// The bars' colours; each reads against the panel at 4.5:1 or more.
QColor qualityColor(TripQuality quality) {
    switch (quality) {
    case TripQuality::good:
        return toQColor(Theme::accent);
    case TripQuality::fair:
        return {0xe0, 0xb3, 0x41};
    case TripQuality::poor:
        break;
    }
    return {0xf0, 0x60, 0x5a};
}

QString stripName(const PathResult& path) {
    QString name = QString("%1 of %2 answered").arg(path.answered).arg(path.attempts.size());
    if (path.medianMs) {
        name += QString(", median %1 ms").arg(std::lround(*path.medianMs));
    }
    return name;
}

} // namespace

AttemptStrip::AttemptStrip(const PathResult& path) : attempts_(path.attempts) {
    setMinimumSize(160, 28);
    setMaximumWidth(160); // one column of strips, whatever the texts beside them
    setAccessibleName(stripName(path));
}

void AttemptStrip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = std::max<int>(static_cast<int>(attempts_.size()), 1);
    const double slot = static_cast<double>(width()) / count;
    const double bar = std::max(2.0, slot * 0.6);
    for (int i = 0; i < static_cast<int>(attempts_.size()); ++i) {
        const double left = i * slot + (slot - bar) / 2;
        if (const auto trip = attempts_[static_cast<std::size_t>(i)].roundTripMs) {
            const double height = tripBarHeight(*trip) * (this->height() - 2);
            painter.fillRect(QRectF(left, this->height() - 1 - height, bar, height),
                             qualityColor(tripQuality(*trip)));
        } else {
            // A lost attempt: a cross in the text colour.
            painter.setPen(QPen(toQColor(Theme::text), 1.5));
            const double mid = this->height() / 2.0;
            const double half = std::min(bar, 8.0) / 2;
            const double centre = left + bar / 2;
            painter.drawLine(QPointF(centre - half, mid - half),
                             QPointF(centre + half, mid + half));
            painter.drawLine(QPointF(centre - half, mid + half),
                             QPointF(centre + half, mid - half));
        }
    }
}

PathQualityView::PathQualityView() {
    setObjectName("pathQuality");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    QLabel* heading = buildLabel("PATH QUALITY", 11, Theme::accent, QFont::Bold, true);
    heading->setAccessibleName("Path quality");
    markHeading(*heading);
    layout->addWidget(heading);
    setAccessibleName("Path quality");
    verdict_ = buildLabel("Not probed yet: \"Probe paths\" measures each uplink.", 18, Theme::text,
                          QFont::Bold);
    layout->addWidget(verdict_);
    probedAt_ = buildLabel({}, 12, Theme::muted, QFont::Normal, true);
    probedAt_->setObjectName("probedAt");
    probedAt_->hide();
    layout->addWidget(probedAt_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    layout->addLayout(rows_);
    legend_ = new QLabel;
    legend_->setObjectName("stripLegend");
    legend_->setTextFormat(Qt::RichText);
    legend_->setWordWrap(true);
    styleLabel(*legend_, 12, Theme::muted, QFont::Normal, false);
    const auto swatch = [](TripQuality quality, const char* words) {
        return QString("<span style=\"color:%1\">\u25A0</span> %2")
            .arg(qualityColor(quality).name(), words);
    };
    legend_->setText("Bars: round trip, 1 ms to 1 s on one log scale \u00b7 " +
                     swatch(TripQuality::good, "good &lt; 50 ms") + " \u00b7 " +
                     swatch(TripQuality::fair, "fair &lt; 150 ms") + " \u00b7 " +
                     swatch(TripQuality::poor, "poor") + " \u00b7 \u2715 lost");
    legend_->setAccessibleName("Bars show each attempt's round trip on one logarithmic scale "
                               "from 1 ms to 1 s: good under 50 ms, fair under 150 ms, poor "
                               "beyond; a cross is a lost attempt");
    legend_->hide();
    layout->addWidget(legend_);
    addingRows_.setSingleShot(true);
    connect(&addingRows_, &QTimer::timeout, this, &PathQualityView::addRows);
}

void PathQualityView::clearRows() {
    addingRows_.stop();
    pending_.clear();
    nextRow_ = 0;
    // Hidden at once, deleted in a later turn of the event loop.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
}

void PathQualityView::showReport(const ProbeReport& report, const QTime& probedAt) {
    clearRows();
    verdict_->setText(QString::fromStdString(verdictText(report)));
    probedAt_->setText("Probed " + probedAt.toString("HH:mm:ss"));
    probedAt_->show();
    setAccessibleDescription(verdict_->text());
    legend_->setVisible(!report.paths.empty());
    if (report.paths.empty()) {
        verdict_->setText("0 usable paths: the scan found no uplink to probe");
    }
    pending_ = report.paths;
    addRows();
}

void PathQualityView::addRows() {
    // A few rows per turn of the event loop, so that a probe of many paths
    // never holds the loop for long.
    constexpr std::size_t rowsPerTurn = 16;
    for (std::size_t added = 0; added < rowsPerTurn && nextRow_ < pending_.size(); ++added) {
        rows_->addWidget(newRow(pending_[nextRow_++]));
    }
    if (nextRow_ < pending_.size()) {
        addingRows_.start(0);
    } else {
        pending_.clear();
        nextRow_ = 0;
    }
}

QWidget* PathQualityView::newRow(const PathResult& path) const {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        buildLabel(QString::fromStdString(path.uplink.interface + " · " +
                                          pathKindName(path.uplink.kind) + " → " + path.target),
                   13, Theme::text, QFont::Bold, true));
    texts->addWidget(buildLabel(summary(path), 12, Theme::muted));
    line->addLayout(texts, 1);
    line->addWidget(new AttemptStrip(path), 0, Qt::AlignVCenter);
    return row;
}

void PathQualityView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(cardBorder), 1));
    painter.setBrush(toQColor(Theme::panel));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace corridex
