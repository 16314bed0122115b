// The "Path quality" view: the probe's verdict, then a row per path with its
// name and kind, median, jitter and loss, and a strip of its attempts
// (answered round trips as bars, lost ones marked), coloured by quality.
#pragma once

#include "probe/path_probe.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace corridex {

// One path's attempts, drawn: a bar per answered attempt, as tall as its
// round trip against scaleMs, and a cross per lost one.
class AttemptStrip : public QWidget {
  public:
    AttemptStrip(std::vector<ProbeAttempt> attempts, double scaleMs, bool usable);
    [[nodiscard]] QSize sizeHint() const override { return {160, 28}; }
    [[nodiscard]] const std::vector<ProbeAttempt>& attempts() const { return attempts_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<ProbeAttempt> attempts_;
    double scaleMs_;
    bool usable_;
};

class PathQualityView : public QFrame {
  public:
    PathQualityView();

    // Replaces what the view shows.
    void showReport(const ProbeReport& report);

    [[nodiscard]] QLabel* verdict() const { return verdict_; }
    [[nodiscard]] int rowCount() const { return rows_->count(); }
    [[nodiscard]] QWidget* row(int index) const { return rows_->itemAt(index)->widget(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void clearRows();
    void addRows();
    [[nodiscard]] QWidget* newRow(const PathResult& path) const;

    QLabel* verdict_;
    QVBoxLayout* rows_;
    std::vector<PathResult> pending_; // rows still to be added
    std::size_t nextRow_ = 0;
    double scale_ = 1;
    QTimer addingRows_;
};

} // namespace corridex
