// The page's push buttons: large, in the accent tint.
#pragma once

#include <QPushButton>
#include <QString>

namespace corridex {

// A new button, not yet placed, whose text and accessible name are title.
QPushButton* newActionButton(const QString& title);

// Sets the button's text and accessible name together.
void setButtonTitle(QPushButton& button, const QString& title, const QString& accessibleName);

} // namespace corridex
