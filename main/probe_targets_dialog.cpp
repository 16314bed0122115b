#include "main/probe_targets_dialog.h"

#include "app/probe_targets_setting.h"
#include "probe/probe_target.h"
#include "ui/label_builder.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace corridex {
namespace {

QString lines(const std::vector<std::string>& targets) {
    QStringList text;
    for (const std::string& target : targets) {
        text << QString::fromStdString(target);
    }
    return text.join('\n');
}

} // namespace

ProbeTargetsDialog::ProbeTargetsDialog(const std::vector<std::string>& shown, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Probe targets");
    setObjectName("probeTargets");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildLabel("Where \"Probe paths\" and the menu bar connect to, one "
                                 "HOST:PORT per line (IPv6 as [ADDRESS]:PORT). Behind a relay "
                                 "or a firewall, name one you may reach.",
                                 13, Theme::muted));
    editor_ = new QPlainTextEdit(lines(shown));
    editor_->setAccessibleName("Probe targets, one per line");
    editor_->setTabChangesFocus(true);
    layout->addWidget(editor_);
    problem_ = buildLabel({}, 13, Theme::text);
    problem_->setObjectName("targetsProblem");
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::RestoreDefaults);
    save_ = buttons->button(QDialogButtonBox::Save);
    connect(save_, &QPushButton::clicked, this, &ProbeTargetsDialog::check);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { editor_->setPlainText(lines(defaultProbeTargets())); });
    layout->addWidget(buttons);
    resize(460, 280);
}

void ProbeTargetsDialog::check() {
    if (checks_.running()) {
        return;
    }
    checking_ = probeTargetLines(editor_->toPlainText());
    if (checking_ == defaultProbeTargets()) {
        checking_.clear(); // the defaults, kept as such
    }
    save_->setEnabled(false);
    problem_->setText("Checking\u2026");
    problem_->show();
    // Names are resolved: off the GUI thread.
    checks_.start([targets = checking_]() -> std::optional<Reason> {
        auto chosen = usableProbeTargets(targets);
        if (const auto* refused = std::get_if<Reason>(&chosen)) {
            return *refused;
        }
        return std::nullopt;
    });
}

void ProbeTargetsDialog::checked(std::optional<Reason>&& refused) {
    save_->setEnabled(true);
    if (refused) {
        problem_->setText(QString::fromStdString("Cannot probe " + refused->message));
        return;
    }
    problem_->hide();
    storeProbeTargets(checking_);
    emit targetsChosen(checking_);
    accept();
}

} // namespace corridex
