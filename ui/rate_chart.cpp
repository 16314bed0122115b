#include "ui/rate_chart.h"

#include "app/tunnel_state.h"
#include "ui/qt_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corridex {

QColor uplinkColor(std::size_t index) {
    static const QColor colours[] = {toQColor(Theme::accent), {0x5a, 0xb0, 0xff},
                                     {0xe0, 0xb3, 0x41},      {0xf0, 0x7a, 0xd0},
                                     {0x4f, 0xd6, 0xd6},      {0xc0, 0xa0, 0xff}};
    return colours[index % std::size(colours)];
}

double chartCeiling(double highest) {
    double step = 10'000;
    while (step < highest) {
        for (const double factor : {2.0, 2.5, 2.0}) { // 1, 2, 5, 10 …
            step *= factor;
            if (step >= highest) {
                break;
            }
        }
    }
    return step;
}

RateChart::RateChart() {
    setObjectName("rateChart");
    setMinimumSize(240, 160);
    setAccessibleName("Rates over the last five minutes");
}

void RateChart::showRates(const TunnelRates& rates) {
    rates_ = rates;
    double highest = 0;
    QStringList now;
    for (const RateSeries& series : rates_.uplinks()) {
        for (const RatePoint& point : series.points) {
            highest = std::max(highest, point.down + point.up);
        }
        now << QString::fromStdString(series.interface + " " +
                                      rateText(series.down() + series.up()));
    }
    ceiling_ = chartCeiling(highest);
    setAccessibleDescription(now.isEmpty() ? QString("Nothing carried yet")
                                           : "Now: " + now.join(", "));
    update();
}

QRect RateChart::plotArea() const {
    const int text = fontMetrics().height();
    return rect().adjusted(4, text + 6, -4, -(2 * text + 10));
}

void RateChart::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect plot = plotArea();
    painter.fillRect(plot, toQColor(Theme::bg));
    painter.setPen(QPen(toQColor(cardBorder), 1));
    for (int line = 0; line <= 4; ++line) {
        const int y = plot.top() + plot.height() * line / 4;
        painter.drawLine(plot.left(), y, plot.right(), y);
    }
    painter.setPen(toQColor(Theme::muted));
    const int text = fontMetrics().height();
    painter.drawText(QRect(plot.left(), 0, plot.width(), text + 4), Qt::AlignLeft | Qt::AlignBottom,
                     QString::fromStdString(rateText(ceiling_)));
    const QRect times(plot.left(), plot.bottom() + 2, plot.width(), text + 2);
    painter.drawText(times, Qt::AlignLeft | Qt::AlignTop, "\u22125 min");
    painter.drawText(times, Qt::AlignRight | Qt::AlignTop, "now");
    if (rates_.empty()) {
        painter.drawText(plot, Qt::AlignCenter, "Nothing carried yet");
        return;
    }
    const TunnelRates::Clock::time_point end = rates_.totals().points.back().at;
    const double span = std::chrono::duration<double>(TunnelRates::span).count();
    const auto place = [&](const RatePoint& point) {
        const double ago = std::chrono::duration<double>(end - point.at).count();
        const double x = plot.right() - (ago / span) * plot.width();
        const double y =
            plot.bottom() - std::min((point.down + point.up) / ceiling_, 1.0) * plot.height();
        return QPointF(x, y);
    };
    int legendX = plot.left();
    const int legendY = times.bottom() + 2;
    for (std::size_t i = 0; i < rates_.uplinks().size(); ++i) {
        const RateSeries& series = rates_.uplinks()[i];
        const QColor colour = uplinkColor(i);
        QPainterPath line;
        for (const RatePoint& point : series.points) {
            if (line.elementCount() == 0) {
                line.moveTo(place(point));
            } else {
                line.lineTo(place(point));
            }
        }
        painter.setPen(QPen(colour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
        // The last point marked, so that a single reading shows too.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(place(series.points.back()), 3.5, 3.5);
        // Its legend: a swatch and the name.
        painter.fillRect(QRect(legendX, legendY + text / 4, text / 2, text / 2), colour);
        painter.setPen(toQColor(Theme::text));
        const QString name = QString::fromStdString(series.interface);
        painter.drawText(QPoint(legendX + text, legendY + fontMetrics().ascent()), name);
        legendX += text + fontMetrics().horizontalAdvance(name) + text;
    }
}

} // namespace corridex
