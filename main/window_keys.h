// The window's keys: scan (the platform's refresh keys and Ctrl+R), probe
// (Ctrl+Shift+P), copy the report (Ctrl+Shift+C), close (and minimise on the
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
};

// F5 and Ctrl+R (Cmd+R on the Mac), as the scan button's tooltip names them.
QList<QKeySequence> refreshKeys();

// "F5, Ctrl+R": the keys as the platform writes them.
QString keysText(const QList<QKeySequence>& keys);

QKeySequence copyReportKeys();

void addWindowKeys(QMainWindow& window, QScrollArea& page, const WindowActions& actions);

} // namespace corridex
