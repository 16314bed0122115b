// One report card: a rounded, bordered box holding its title, value and detail.
#pragma once

#include "ui/theme.h"

#include <QFrame>
#include <QString>

namespace corridex {

class CardView : public QFrame {
  public:
    CardView(const QString& title, const QString& value, const QString& detail,
             const ThemeColor& fill);

    [[nodiscard]] const ThemeColor& fill() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ThemeColor fill_;
};

} // namespace corridex
