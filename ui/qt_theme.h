// The palette's plain colour values as the toolkit's colours.
#pragma once

#include "scanner/scan_cards.h"
#include "ui/theme.h"

#include <QColor>

namespace corridex {

inline QColor toQColor(const ThemeColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// A card's fill for its emphasis.
inline const ThemeColor& cardFill(Emphasis emphasis) {
    return emphasis == Emphasis::highlighted ? Theme::hotPanel : Theme::panel;
}

// The border every card shares.
inline constexpr ThemeColor cardBorder{"cardBorder", 0.16, 0.2, 0.22};

} // namespace corridex
