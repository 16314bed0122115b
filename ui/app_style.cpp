#include "ui/app_style.h"

#include "ui/qt_theme.h"
#include "ui/theme.h"

#include <QApplication>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corridex {
namespace {

// Disabled text: dimmer than the muted text, still readable.
constexpr ThemeColor disabledText{"disabledText", 0.42, 0.47, 0.45};

#if !defined(Q_OS_MACOS)
// Only the style sheet of the other systems' controls names colours; on the
// Mac the native controls draw themselves.
QString css(const ThemeColor& color) {
    return toQColor(color).name();
}
#endif

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

QPalette darkPalette() {
    QPalette palette;
    const auto all = [&](QPalette::ColorRole role, const ThemeColor& color) {
        palette.setColor(QPalette::All, role, toQColor(color));
    };
    all(QPalette::Window, Theme::bg);
    all(QPalette::WindowText, Theme::text);
    all(QPalette::Base, Theme::panel);
    all(QPalette::AlternateBase, Theme::hotPanel);
    all(QPalette::Text, Theme::text);
    all(QPalette::Button, Theme::panel);
    all(QPalette::ButtonText, Theme::accent);
    all(QPalette::BrightText, Theme::text);
    all(QPalette::Highlight, Theme::accent);
    all(QPalette::HighlightedText, Theme::bg);
    all(QPalette::ToolTipBase, Theme::panel);
    all(QPalette::ToolTipText, Theme::text);
    all(QPalette::PlaceholderText, Theme::muted);
    all(QPalette::Link, Theme::accent);
    all(QPalette::LinkVisited, Theme::accent);
    // The bevels and frames the style draws: the cards' border and shades
    // of the page.
    all(QPalette::Light, cardBorder);
    all(QPalette::Midlight, cardBorder);
    all(QPalette::Mid, cardBorder);
    all(QPalette::Dark, Theme::bg);
    all(QPalette::Shadow, Theme::bg);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, toQColor(disabledText));
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, toQColor(Theme::bg));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, toQColor(cardBorder));
    return palette;
}

QString controlStyleSheet() {
#if defined(Q_OS_MACOS)
    return {};
#else
    return QString("QProgressBar { background: %1; color: %2; border: 1px solid %3;"
                   " border-radius: 4px; text-align: center; }"
                   "QProgressBar::chunk { background: %4; border-radius: 3px; }")
        .arg(css(Theme::panel), css(Theme::text), css(cardBorder), css(Theme::hotPanel));
#endif
}

void dressApplication() {
#if defined(Q_OS_MACOS)
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The page is always dark: so are the native controls on it.
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Dark);
#endif
#else
    // Fusion draws every control from the palette, whatever the desktop's
    // own style would do with it.
    QApplication::setStyle("Fusion");
#endif
    QApplication::setPalette(darkPalette());
}

void dressControl(QWidget& control) {
    const QString sheet = controlStyleSheet();
    if (!sheet.isEmpty()) {
        control.setStyleSheet(sheet);
    }
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

} // namespace corridex
