#include "ui/action_button.h"

#include "ui/app_style.h"
#include "ui/qt_theme.h"

#include <QFont>
#include <QPalette>

namespace corridex {

QPushButton* newActionButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setAccessibleName(title);
    // Accent text while enabled, the palette's dimmer text when disabled.
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, toQColor(Theme::accent));
    }
    button->setPalette(palette);
    // The platform's large control size.
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    button->setMinimumHeight(32);
    dressControl(*button);
    return button;
}

void setButtonTitle(QPushButton& button, const QString& title, const QString& accessibleName) {
    button.setText(title);
    button.setAccessibleName(accessibleName);
}

} // namespace corridex
