// What screen readers get beyond the widgets' own: headings for the page's
// titles, and announcements of work that ends (a scan, a probe).
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace corridex {

// The label reads as a heading (AT-SPI's heading role), named by its text.
void markHeading(QLabel& label);

// Says message to whoever listens, from source: an announcement where the
// toolkit has them (Qt 6.8), else an alert with the message as the
// source's description.
void announce(QWidget& source, const QString& message);

} // namespace corridex
