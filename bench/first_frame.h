// For the start-up measurement: once the window's first frame is painted,
// print the wall-clock time in nanoseconds since the epoch and quit.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace corridex::bench {

class FirstFrame : public QObject {
  public:
    FirstFrame() { QApplication::instance()->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            painted_ = true;
            // Every widget of the frame is painted in the same pass; the
            // frame is complete when control is back in the event loop. At
            // high priority, this comes before what the program queued to
            // run after its first frame.
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

    void customEvent(QEvent* /*event*/) override {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
        QApplication::quit();
    }

  private:
    bool painted_ = false;
};

} // namespace corridex::bench
