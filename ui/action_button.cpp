#include "ui/action_button.h"

#include "ui/app_style.h"
#include "ui/qt_theme.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

namespace corridex {
namespace {

#if !defined(Q_OS_MACOS)
// The page's button drawn from the theme: a face of the panel's fill (the
// highlighted panel's under the pointer, the page's when disabled), a 1 px
// border of the cards', and a 2 px ring in the accent colour while it has
// the focus, the text inset the same either way. Drawn here rather than by
// a style sheet, since the first style sheet in a process sets up Qt's
// style-sheet style and parses its rules in the window's first frame.
class DressedButton : public QPushButton {
  public:
    explicit DressedButton(const QString& title) : QPushButton(title) {
        setAttribute(Qt::WA_Hover); // repainted as the pointer comes and goes
    }

    [[nodiscard]] QSize sizeHint() const override {
        ensurePolished();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return {text.width() + 2 * horizontalInset, text.height() + 2 * verticalInset};
    }

    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool enabled = isEnabled();
        const bool focused = enabled && hasFocus();
        const ThemeColor& face = !enabled       ? Theme::bg
                                 : underMouse() ? Theme::hotPanel
                                                : Theme::panel;
        const int ring = focused ? 2 : 1;
        // The pen's middle on the border's middle, so that its pixels are
        // whole at the straight edges.
        const QRectF edge =
            QRectF(rect()).adjusted(ring / 2.0, ring / 2.0, -ring / 2.0, -ring / 2.0);
        painter.setPen(QPen(toQColor(focused ? Theme::accent : cardBorder), ring));
        painter.setBrush(toQColor(face));
        painter.drawRoundedRect(edge, radius - ring / 2.0, radius - ring / 2.0);
        painter.setPen(
            palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }

  private:
    // A 1 px border and 4 px by 16 px within it (3 and 15 within the ring).
    static constexpr int horizontalInset = 17;
    static constexpr int verticalInset = 5;
    static constexpr double radius = 6;
};
#endif

} // namespace

QPushButton* newActionButton(const QString& title) {
#if defined(Q_OS_MACOS)
    auto* button = new QPushButton(title); // the native control, in its dark appearance
#else
    auto* button = new DressedButton(title);
#endif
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
    return button;
}

void setButtonTitle(QPushButton& button, const QString& title, const QString& accessibleName) {
    button.setText(title);
    button.setAccessibleName(accessibleName);
}

} // namespace corridex
