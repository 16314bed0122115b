#include "main/window_keys.h"

#include "ui/probe_section.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>

namespace corridex {
namespace {

QShortcut* shortcut(QMainWindow& window, const QList<QKeySequence>& keys,
                    const std::function<void()>& action) {
    auto* made = new QShortcut(&window);
    made->setKeys(keys);
    QObject::connect(made, &QShortcut::activated, &window, action);
    return made;
}

} // namespace

QList<QKeySequence> refreshKeys() {
    // One shortcut for both, so that keys both name are not ambiguous.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Refresh);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_R))) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_R));
    }
    return keys;
}

QString keysText(const QList<QKeySequence>& keys) {
    QStringList names;
    for (const QKeySequence& key : keys) {
        names << key.toString(QKeySequence::NativeText);
    }
    return names.join(", ");
}

QKeySequence copyReportKeys() {
    return {Qt::CTRL | Qt::SHIFT | Qt::Key_C};
}

QList<QKeySequence> relaySettingsKeys() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Comma))) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    return keys;
}

void addWindowKeys(QMainWindow& window, QScrollArea& page, const WindowActions& actions) {
    shortcut(window, refreshKeys(), actions.scan);
    shortcut(window, {ProbeSection::probeShortcut()}, actions.probe);
    shortcut(window, {copyReportKeys()}, actions.copyReport);
    shortcut(window, relaySettingsKeys(), actions.relaySettings);
    // The platform's close keys (Cmd+W on the Mac), and Cmd+M to minimise
    // there, as every Mac window has.
    shortcut(window, QKeySequence::keyBindings(QKeySequence::Close), [&window] { window.close(); });
#if defined(Q_OS_MACOS)
    shortcut(window, {QKeySequence(Qt::CTRL | Qt::Key_M)}, [&window] { window.showMinimized(); });
#else
    // The platform's quit keys (Ctrl+Q); on the Mac the application menu
    // has Cmd+Q.
    QObject::connect(new QShortcut(QKeySequence::Quit, &window), &QShortcut::activated, qApp,
                     &QCoreApplication::quit, Qt::QueuedConnection);
#endif
    // The page's ends; no control on the page takes these keys itself.
    QScrollBar* bar = page.verticalScrollBar();
    shortcut(window, {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)},
             [bar] { bar->setValue(bar->minimum()); });
    shortcut(window, {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)},
             [bar] { bar->setValue(bar->maximum()); });
}

} // namespace corridex
