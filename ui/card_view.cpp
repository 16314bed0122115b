#include "ui/card_view.h"

#include "scanner/unicode_text.h"
#include "ui/accessibility.h"
#include "ui/label_builder.h"
#include "ui/qt_theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corridex {
namespace {

constexpr qreal cornerRadius = 8;
constexpr qreal borderWidth = 1;

} // namespace

CardView::CardView(const QString& title, const QString& value, const QString& detail,
                   const ThemeColor& fill)
    : fill_(fill) {
    setObjectName("card");
    auto* inner = new QVBoxLayout(this);
    inner->setSpacing(6);
    inner->setContentsMargins(16, 14, 16, 14);
    const QString upperTitle = QString::fromStdString(text::upperCased(title.toStdString()));
    QLabel* heading = buildLabel(upperTitle, 11, Theme::accent, QFont::Bold, true);
    heading->setAccessibleName(title);
    markHeading(*heading);
    inner->addWidget(heading);
    inner->addWidget(buildLabel(value, 22, Theme::text, QFont::Bold));
    inner->addWidget(buildLabel(detail, 13, Theme::muted, QFont::Normal));
    // Read as one thing: its title, then its value and detail.
    setAccessibleName(title);
    setAccessibleDescription(value + "\n" + detail);
}

void CardView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(cardBorder), borderWidth));
    painter.setBrush(toQColor(fill_));
    const qreal inset = borderWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius,
                            cornerRadius);
}

} // namespace corridex
