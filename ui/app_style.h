// The application's dress for the dark page, built from Theme: one palette
// for every control (buttons, scroll bars, the progress bar, selections,
// tool tips), disabled controls visibly dimmer, and on Linux a small style
// sheet for what the palette cannot reach (the progress bar's face; the
// page's buttons draw their face and their 2 px focus ring in the accent
// colour themselves, ui/action_button.cpp). On the Mac the native controls
// stay native, in their dark appearance.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace corridex {

QPalette darkPalette();

// The style sheet of the progress bar (and only its: a style sheet on the
// whole application would restyle every label on the page too, at a cost
// to the first frame). Empty on the Mac, whose native controls draw
// themselves.
QString controlStyleSheet();

// The palette (and on Linux the Fusion style) for the application; once,
// before its first window shows.
void dressApplication();

// The style sheet on one control.
void dressControl(QWidget& control);

// WCAG 2's contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

} // namespace corridex
