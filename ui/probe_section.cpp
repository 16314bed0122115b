#include "ui/probe_section.h"

#include "ui/action_button.h"
#include "ui/app_style.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QStringList>
#include <QTime>
#include <QVBoxLayout>

namespace corridex {
namespace {

const char* const probeTitle = "Probe paths";

QString targetHosts(const std::vector<std::string>& targets) {
    QStringList hosts;
    for (const std::string& target : targets) {
        const auto text = QString::fromStdString(target);
        // "1.1.1.1:443" and "[2001:db8::1]:443" name their hosts.
        const qsizetype colon = text.lastIndexOf(':');
        QString host = colon > 0 ? text.left(colon) : text;
        if (host.startsWith('[') && host.endsWith(']')) {
            host = host.mid(1, host.size() - 2);
        }
        hosts << host;
    }
    if (hosts.size() < 2) {
        return hosts.join(QString());
    }
    const QString last = hosts.takeLast();
    return hosts.join(", ") + " and " + last;
}

} // namespace

ProbeSection::ProbeSection(const std::vector<std::string>& targets) {
    setObjectName("probeSection");
    setFocusPolicy(Qt::ClickFocus); // holds the focus while its button waits
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->setSpacing(10);
    auto* controls = new QHBoxLayout;
    button_ = newActionButton(probeTitle);
    button_->setObjectName("probeButton");
    setTargets(targets);
    connect(button_, &QPushButton::clicked, this, &ProbeSection::probeRequested);
    controls->addWidget(button_);
    targetsButton_ = newActionButton("Probe targets\u2026");
    targetsButton_->setObjectName("targetsButton");
    targetsButton_->setToolTip("Where the probes connect to");
    connect(targetsButton_, &QPushButton::clicked, this, &ProbeSection::targetsRequested);
    controls->addWidget(targetsButton_);
    progress_ = new QProgressBar;
    progress_->setObjectName("probeProgress");
    progress_->setFormat("%v of %m attempts");
    dressControl(*progress_);
    // Wide enough for the longest count it shows, in its own font.
    progress_->setMinimumWidth(progress_->fontMetrics().horizontalAdvance("0000 of 0000 attempts") +
                               32);
    progress_->setAccessibleName("Probe progress");
    progress_->hide();
    controls->addWidget(progress_);
    controls->addStretch(1);
    layout->addLayout(controls);
    pathQuality_ = new PathQualityView;
    layout->addWidget(pathQuality_);
}

void ProbeSection::setTargets(const std::vector<std::string>& targets) {
    button_->setToolTip(
        QString("Probe paths (%1): measure each uplink by TCP connect time over that interface "
                "(sends traffic to %2)")
            .arg(probeShortcut().toString(QKeySequence::NativeText), targetHosts(targets)));
}

QKeySequence ProbeSection::probeShortcut() {
    // Ctrl+Shift+P, Cmd+Shift+P on the Mac: clear of print (Ctrl+P).
    return {Qt::CTRL | Qt::SHIFT | Qt::Key_P};
}

void ProbeSection::showProbing() {
    // The disabled button cannot keep the focus: the section takes it, so
    // that it does not move on to another control and scroll the page away.
    if (window()->focusWidget() == button_) {
        setFocus(Qt::OtherFocusReason);
    }
    button_->setEnabled(false);
    setButtonTitle(*button_, "Probing\u2026", "Probing paths");
    progress_->setRange(0, 0);
    progress_->show();
}

void ProbeSection::showProgress(int done, int total) {
    progress_->setRange(0, total);
    progress_->setValue(done);
}

void ProbeSection::showReport(const ProbeReport& report) {
    pathQuality_->showReport(report, QTime::currentTime());
    showIdle();
}

void ProbeSection::showIdle() {
    button_->setEnabled(true);
    if (window()->focusWidget() == this) {
        button_->setFocus(Qt::OtherFocusReason);
    }
    setButtonTitle(*button_, probeTitle, probeTitle);
    progress_->hide();
}

} // namespace corridex
