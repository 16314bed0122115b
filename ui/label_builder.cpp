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

QLabel* buildLabel(const QString& text, double size, const ThemeColor& color, QFont::Weight weight,
                   bool mono) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    styleLabel(*label, size, color, weight, mono);
    return label;
}

} // namespace corridex
