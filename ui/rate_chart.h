// The tunnel's rate chart: each uplink's rate (both ways together) over the
// last five minutes, one line per uplink in its own colour, on a scale that
// fits the highest point. A small painted view: it draws what the
// service's TunnelRates holds and keeps nothing else.
#pragma once

#include "app/tunnel_rates.h"

#include <QColor>
#include <QWidget>

namespace corridex {

// An uplink's colour by its place in the figures; each reads against the
// page at 4.5:1 or more.
QColor uplinkColor(std::size_t index);

// The scale's top for a highest rate: 1, 2 or 5 times a power of ten, at
// least 10 kB/s, so that an idle tunnel does not fill the chart with noise.
double chartCeiling(double highest);

class RateChart : public QWidget {
  public:
    RateChart();
    // Draws these rates, the right edge at their last point.
    void showRates(const TunnelRates& rates);
    [[nodiscard]] QSize sizeHint() const override { return {480, 180}; }
    // Where the plot is drawn, inside the axis texts and the legend.
    [[nodiscard]] QRect plotArea() const;
    [[nodiscard]] double ceiling() const { return ceiling_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TunnelRates rates_;
    double ceiling_ = chartCeiling(0);
};

} // namespace corridex
