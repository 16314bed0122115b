// Every text on the page is one of these labels.
#pragma once

#include "ui/theme.h"

#include <QFont>
#include <QLabel>
#include <QString>

namespace corridex {

// A label whose text can be selected with the mouse. A selectable label lays
// out and paints through a text document of its own, which costs more than
// the rest of a page's start-up (the first one alone about 1.5 ms), so the
// document is made when the pointer first comes over the label, before any
// press can start a selection. Sizes are the same either way.
class HoverSelectableLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void enterEvent(QEnterEvent* event) override;
};

// A new wrapping label, not yet placed anywhere: plain text shown literally
// (never rich text), as many lines as it needs, long words broken where
// they must be (breakableText), selectable with the mouse once the pointer
// has come over it. Its text is not meant to change.
// size is in device-independent pixels, which is what a point is on the Mac.
QLabel* buildLabel(const QString& text, double size, const ThemeColor& color,
                   QFont::Weight weight = QFont::Normal, bool mono = false);

// The text with a zero-width break opportunity every 16 characters of any
// word longer than 24: a wrapping label is never narrower than its longest
// word, and one 70-character interface name would make the page wider than
// the window. Shorter words (addresses, names) stay whole.
QString breakableText(const QString& text);

// Applies the label's colour and font to an existing label.
void styleLabel(QLabel& label, double size, const ThemeColor& color, QFont::Weight weight,
                bool mono);

} // namespace corridex
