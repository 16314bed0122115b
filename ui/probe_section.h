// Path quality below the page: the "Probe paths" button, the probe's
// progress, and the view of its last result.
#pragma once

#include "probe/path_probe.h"
#include "ui/path_quality_view.h"

#include <QKeySequence>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

namespace corridex {

class ProbeSection : public QWidget {
    Q_OBJECT

  public:
    // targets: what the probe connects to, named in the button's tooltip.
    explicit ProbeSection(const std::vector<std::string>& targets);

    // The keys that ask for a probe, named in the button's tooltip.
    static QKeySequence probeShortcut();

    [[nodiscard]] QPushButton* button() const { return button_; }
    [[nodiscard]] QPushButton* targetsButton() const { return targetsButton_; }
    [[nodiscard]] QProgressBar* progress() const { return progress_; }
    [[nodiscard]] PathQualityView* pathQuality() const { return pathQuality_; }

  public slots:
    // The button waits while a probe runs; the bar is busy until the probe
    // knows its attempts.
    void showProbing();
    void showProgress(int done, int total);
    void showReport(const corridex::ProbeReport& report);
    // Back to the button, the view as it was.
    void showIdle();
    // The targets the probe now measures, named in the button's tooltip.
    void setTargets(const std::vector<std::string>& targets);

  signals:
    void probeRequested();
    // "Probe targets…": where the probe connects to.
    void targetsRequested();

  private:
    QPointer<QPushButton> button_;
    QPointer<QPushButton> targetsButton_;
    QPointer<QProgressBar> progress_;
    QPointer<PathQualityView> pathQuality_;
};

} // namespace corridex
