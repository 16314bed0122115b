#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace corridex {
namespace {

const char* const headingProperty = "corridexHeading";

class HeadingInterface : public QAccessibleWidget {
  public:
    explicit HeadingInterface(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        auto* label = static_cast<QLabel*>(widget());
        if (kind == QAccessible::Name) {
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* headings(const QString& /*key*/, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label != nullptr && label->property(headingProperty).toBool()) {
        return new HeadingInterface(label);
    }
    return nullptr;
}

} // namespace

void markHeading(QLabel& label) {
    static const bool installed = (QAccessible::installFactory(headings), true);
    (void)installed;
    label.setProperty(headingProperty, true);
    // An interface made before (setting a label's text makes one while
    // accessibility is on) is the plain label's: dropped, the next query
    // makes the heading's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&label);
        made != nullptr && made->role() != QAccessible::Heading) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

void announce(QWidget& source, const QString& message) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(&source, message);
    QAccessible::updateAccessibility(&event);
#else
    source.setAccessibleDescription(message);
    QAccessibleEvent event(&source, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
#endif
}

} // namespace corridex
