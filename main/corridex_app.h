// The application object: its window, the page stack and the stamp label, the
// page build and the button's action. One instance lives for the whole run.
#pragma once

#include "command_runner.h"
#include "scan_pipeline.h"
#include "theme.h"

#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace corridex {

class CorridexApp : public QObject {
    Q_OBJECT

  public:
    // The scan reaches the system through run, takes its time from now and
    // writes the stamp in format (an empty locale means the user's, as the
    // toolkit knows it); tests pass recorded macOS output, a fixed clock and
    // a fixed locale and time zone.
    explicit CorridexApp(CommandRunner run = systemCommandRunner(),
                         WallClock now = std::chrono::system_clock::now, StampFormat format = {});
    ~CorridexApp() override;
    CorridexApp(const CorridexApp&) = delete;
    CorridexApp& operator=(const CorridexApp&) = delete;

    // Builds the window, the scroll area and the page, renders the first scan
    // and shows the window. Runs once, when the event loop has started.
    Q_INVOKABLE void applicationDidFinishLaunching();

    // Closing the last window ends the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    [[nodiscard]] QMainWindow* window() const { return window_.get(); }
    [[nodiscard]] QWidget* stack() const { return stack_; }
    [[nodiscard]] QLabel* stamp() const { return stamp_; }

  public slots:
    // The "Run Mac scan" action.
    void refresh();

  private:
    void render();
    void addScanCards();
    void addCard(const std::string& title, const std::string& value, const std::string& detail,
                 Emphasis emphasis);
    static QLabel* label(const QString& text, double size, const ThemeColor& color,
                         QFont::Weight weight = QFont::Normal, bool mono = false);
    [[nodiscard]] QVBoxLayout* stackLayout() const;

    CommandRunner run_;
    WallClock now_;
    StampFormat format_;
    std::unique_ptr<QMainWindow> window_;
    // Created with the object; the window's hierarchy owns it once it is
    // placed there, and the pointer clears itself when that goes.
    QPointer<QWidget> stack_;
    QPointer<QLabel> stamp_;
};

} // namespace corridex
