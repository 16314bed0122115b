// The palette's plain colour values as the toolkit's colours.
#pragma once

#include "theme.h"

#include <QColor>

namespace corridex {

inline QColor toQColor(const ThemeColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// The border every card shares.
inline constexpr ThemeColor cardBorder{"cardBorder", 0.16, 0.2, 0.22};

} // namespace corridex
