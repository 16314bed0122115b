// The window's keys: scan (the platform's refresh keys and Ctrl+R), probe
// (Ctrl+Shift+P), copy the report (Ctrl+Shift+C), the relay settings
// (the platform's preferences keys and Ctrl+,), close (and minimise on the
// Mac), quit on Linux, and Home/End with Ctrl+Home/Ctrl+End to the page's
// ends.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QScrollArea>

#include <functional>

namespace corridex {

struct WindowActions {
    std::function<void()> scan;
    std::function<void()> probe;
    std::function<void()> copyReport;
    std::function<void()> relaySettings;
};

// F5 and Ctrl+R (Cmd+R on the Mac), as the scan button's tooltip names them.
QList<QKeySequence> refreshKeys();

// "F5, Ctrl+R": the keys as the platform writes them.
QString keysText(const QList<QKeySequence>& keys);

QKeySequence copyReportKeys();

// Cmd+, on the Mac, and Ctrl+, where the platform names no preferences keys.
QList<QKeySequence> relaySettingsKeys();

void addWindowKeys(QMainWindow& window, QScrollArea& page, const WindowActions& actions);

} // namespace corridex
