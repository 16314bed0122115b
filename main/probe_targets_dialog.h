// "Probe targets": where the window's and the menu bar's probes connect
// to, one HOST:PORT per line, checked as --probe-target is (names resolved
// off the GUI thread) before they are kept.
#pragma once

#include "app/worker_handoff.h"
#include "system/value_or_reason.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <vector>

namespace corridex {

class ProbeTargetsDialog : public QDialog {
    Q_OBJECT

  public:
    // shown: the targets in use.
    ProbeTargetsDialog(const std::vector<std::string>& shown, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* editor() const { return editor_; }
    [[nodiscard]] QLabel* problem() const { return problem_; }
    [[nodiscard]] QPushButton* saveButton() const { return save_; }

  signals:
    // Checked and kept; empty: back to the defaults.
    void targetsChosen(const std::vector<std::string>& targets);

  private:
    void check();
    void checked(std::optional<Reason>&& refused);

    QPlainTextEdit* editor_;
    QLabel* problem_;
    QPushButton* save_;
    std::vector<std::string> checking_;
    WorkerHandoff<std::optional<Reason>> checks_{
        this, [this](std::optional<Reason>&& refused) { checked(std::move(refused)); }};
};

} // namespace corridex
