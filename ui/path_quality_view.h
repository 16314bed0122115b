// The "Path quality" view: the probe's verdict, then a row per path with its
// name and kind, median, jitter and loss, and a strip of its attempts
// (answered round trips as bars, lost ones marked), coloured by quality.
#pragma once

#include "probe/path_probe.h"

#include <QFrame>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace corridex {

// How an answered attempt's round trip reads: good under 50 ms, fair under
// 150 ms, poor beyond.
enum class TripQuality { good, fair, poor };
TripQuality tripQuality(double roundTripMs);

// A bar's height, as a share of the strip's: the round trip on one fixed
// logarithmic scale from 1 ms to 1 s, so that bars read the same in every
// row and every probe; never below a sliver.
double tripBarHeight(double roundTripMs);

// One path's attempts, drawn: a bar per answered attempt, as tall as its
// round trip on the fixed scale and coloured by its quality, and a cross
// per lost one. Named by its figures for screen readers.
class AttemptStrip : public QWidget {
  public:
    explicit AttemptStrip(const PathResult& path);
    [[nodiscard]] QSize sizeHint() const override { return {160, 28}; }
    [[nodiscard]] const std::vector<ProbeAttempt>& attempts() const { return attempts_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<ProbeAttempt> attempts_;
};

class PathQualityView : public QFrame {
  public:
    PathQualityView();

    // Replaces what the view shows; probedAt: when the probe ended.
    void showReport(const ProbeReport& report, const QTime& probedAt);

    [[nodiscard]] QLabel* verdict() const { return verdict_; }
    // "Probed 10:42:05", and the strips' legend.
    [[nodiscard]] QLabel* probedAt() const { return probedAt_; }
    [[nodiscard]] QLabel* legend() const { return legend_; }
    [[nodiscard]] int rowCount() const { return rows_->count(); }
    [[nodiscard]] QWidget* row(int index) const { return rows_->itemAt(index)->widget(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void clearRows();
    void addRows();
    [[nodiscard]] QWidget* newRow(const PathResult& path) const;

    QLabel* verdict_;
    QLabel* probedAt_;
    QLabel* legend_;
    QVBoxLayout* rows_;
    std::vector<PathResult> pending_; // rows still to be added
    std::size_t nextRow_ = 0;
    QTimer addingRows_;
};

} // namespace corridex
