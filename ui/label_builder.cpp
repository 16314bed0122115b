#include "ui/label_builder.h"

#include "ui/qt_theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPalette>

#include <array>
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

void HoverSelectableLabel::enterEvent(QEnterEvent* event) {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    QLabel::enterEvent(event);
}

namespace {

// A wrapping label whose text is set once. Each change on the page makes the
// layouts ask every wrapped label its height again, for the page's width and
// for its minimum width, and the toolkit's label lays its whole text out for
// each question, so the answers for the last few widths are kept until the
// font changes.
class SelectableLabel : public HoverSelectableLabel {
  public:
    [[nodiscard]] int heightForWidth(int width) const override {
        for (const Answer& answer : answers_) {
            if (answer.width == width) {
                return answer.height;
            }
        }
        Answer& slot = answers_[next_];
        next_ = (next_ + 1) % answers_.size();
        slot = {width, QLabel::heightForWidth(width)};
        return slot.height;
    }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            answers_.fill(Answer{});
        }
        QLabel::changeEvent(event);
    }

  private:
    struct Answer {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Answer, 4> answers_{};
    mutable std::size_t next_ = 0;
};

} // namespace

QString breakableText(const QString& text) {
    constexpr qsizetype longestWhole = 24;
    constexpr qsizetype piece = 16;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            out += text.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace()) {
            ++end;
        }
        for (qsizetype at = i; at < end; ++at) {
            out += text.at(at);
            // Every piece of a long word, never inside a surrogate pair.
            const bool pieceEnds = (at + 1 - i) % piece == 0 && at + 1 < end;
            if (end - i > longestWhole && pieceEnds && !text.at(at).isHighSurrogate()) {
                out += QChar(0x200B);
            }
        }
        i = end;
    }
    return out;
}

QLabel* buildLabel(const QString& text, double size, const ThemeColor& color, QFont::Weight weight,
                   bool mono) {
    QLabel* label = new SelectableLabel;
    label->setTextFormat(Qt::PlainText);
    const QString shown = breakableText(text);
    label->setText(shown); // before anything asks its size
    if (shown != text) {
        label->setAccessibleName(text); // read without the break opportunities
    }
    label->setWordWrap(true);
    label->setCursor(Qt::IBeamCursor);
    styleLabel(*label, size, color, weight, mono);
    return label;
}

} // namespace corridex
