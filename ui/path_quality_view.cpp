#include "ui/path_quality_view.h"

#include "probe/probe_figures.h"
#include "ui/label_builder.h"
#include "ui/qt_theme.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace corridex {
namespace {

QString summary(const PathResult& path) {
    const PathSummary parts = pathSummary(path);
    return QString::fromStdString(parts.median + " · " + parts.jitter + " · " + parts.loss + " · " +
                                  parts.verdict +
                                  (parts.lastError.empty() ? "" : " (" + parts.lastError + ")"));
}

} // namespace

AttemptStrip::AttemptStrip(std::vector<ProbeAttempt> attempts, double scaleMs, bool usable)
    : attempts_(std::move(attempts)), scaleMs_(std::max(scaleMs, 1.0)), usable_(usable) {
    setMinimumSize(160, 28);
    setAccessibleName(QString("%1 attempts").arg(attempts_.size()));
}

void AttemptStrip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = std::max<int>(static_cast<int>(attempts_.size()), 1);
    const double slot = static_cast<double>(width()) / count;
    const double bar = std::max(2.0, slot * 0.6);
    const QColor good = toQColor(usable_ ? Theme::accent : Theme::muted);
    for (int i = 0; i < static_cast<int>(attempts_.size()); ++i) {
        const double left = i * slot + (slot - bar) / 2;
        if (const auto trip = attempts_[static_cast<std::size_t>(i)].roundTripMs) {
            const double height = std::clamp(*trip / scaleMs_, 0.08, 1.0) * (this->height() - 2);
            painter.fillRect(QRectF(left, this->height() - 1 - height, bar, height), good);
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
    layout->addWidget(buildLabel("PATH QUALITY", 11, Theme::accent, QFont::Bold, true));
    verdict_ = buildLabel("Not probed yet: \"Probe paths\" measures each uplink.", 18, Theme::text,
                          QFont::Bold);
    layout->addWidget(verdict_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    layout->addLayout(rows_);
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

void PathQualityView::showReport(const ProbeReport& report) {
    clearRows();
    verdict_->setText(QString::fromStdString(verdictText(report)));
    scale_ = 1;
    for (const PathResult& path : report.paths) {
        scale_ = std::max(scale_, path.maxMs.value_or(0));
    }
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
    line->addWidget(new AttemptStrip(path.attempts, scale_, path.usable));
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
