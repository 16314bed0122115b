#include "label_builder.h"

#include "qt_theme.h"

#include <QFontDatabase>
#include <QPalette>

#include <cmath>

namespace corridex {

void styleLabel(QLabel& label, double size, const ThemeColor& color, QFont::Weight weight,
                bool mono) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    palette.setColor(QPalette::Text, toQColor(color));
    label.setPalette(palette);

    QFont font =
        QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    label.setFont(font);
}

namespace {

// A label whose text can be selected with the mouse. A selectable label lays
// out and paints through a text document of its own, which for a page of
// wrapped labels costs more than the rest of its start-up, so the document
// is made when the pointer first comes over the label, before any press can
// start a selection. Sizes are the same either way.
class SelectableLabel : public QLabel {
  protected:
    void enterEvent(QEnterEvent* event) override {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QLabel::enterEvent(event);
    }
};

} // namespace

QLabel* buildLabel(const QString& text, double size, const ThemeColor& color, QFont::Weight weight,
                   bool mono) {
    QLabel* label = new SelectableLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setCursor(Qt::IBeamCursor);
    styleLabel(*label, size, color, weight, mono);
    return label;
}

} // namespace corridex
