// "Relay settings": the relay's address, how its certificate is checked (a
// CA file, or the system's trusted CAs), the user, the password, the mode
// and the local port, set once; per uplink its role and an optional data
// cap, and the caps' period. Each field is checked as its command-line
// option is, off the GUI thread, and a refusal shows beside its field.
// "Test relay" says what the tunnel says of the relay; "Import…" reads the
// client file scripts/relay.sh writes. Saved: the password to the keychain,
// the rest with QSettings.
#pragma once

#include "app/relay_client_file.h"
#include "app/relay_test.h"
#include "app/tunnel_switch.h"
#include "app/uplink_role_menu.h"
#include "app/worker_handoff.h"
#include "main/relay_form.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

class RelaySettingsDialog : public QDialog {
    Q_OBJECT

  public:
    // uplinks: those offered a role and a cap (uplinkRoleChoices).
    explicit RelaySettingsDialog(QWidget* parent = nullptr,
                                 std::vector<UplinkRoleChoice> uplinks = {});

    // The field's editor and the refusal shown beside it.
    [[nodiscard]] QWidget* field(RelayField which) const { return fields_.at(which); }
    [[nodiscard]] QLabel* refusal(RelayField which) const { return refusals_.at(which); }
    [[nodiscard]] QLineEdit* relayEdit() const { return relay_; }
    [[nodiscard]] QComboBox* trustChoice() const { return trust_; }
    [[nodiscard]] QLineEdit* caEdit() const { return ca_; }
    [[nodiscard]] QLineEdit* userEdit() const { return user_; }
    [[nodiscard]] QLineEdit* passwordEdit() const { return password_; }
    [[nodiscard]] QComboBox* modeChoice() const { return mode_; }
    [[nodiscard]] QSpinBox* portEdit() const { return port_; }
    // An uplink's role choice and cap; null for one not offered.
    [[nodiscard]] QComboBox* roleChoice(const std::string& interface) const;
    [[nodiscard]] QLineEdit* capEdit(const std::string& interface) const;
    [[nodiscard]] QComboBox* capPeriodChoice() const { return capPeriod_; }
    [[nodiscard]] QSpinBox* capDayEdit() const { return capDay_; }
    [[nodiscard]] QPushButton* testButton() const { return test_; }
    [[nodiscard]] QPushButton* saveButton() const { return save_; }
    [[nodiscard]] QLabel* testResult() const { return testResult_; }

    // The fields as Save would keep them (the password aside).
    [[nodiscard]] RelaySettings shown() const;
    // "Import…" with the file chosen: its values in the fields.
    void importClientFile(const QString& path);
    // "Test relay" and "Save".
    void testRelayNow();
    void saveNow();
    // Where an imported CA certificate is written.
    static QString importedCaPath();

  signals:
    // A check, a test or an import is over and shown.
    void workDone();
    // Kept: the settings with QSettings, the password in the keychain.
    void saved();

  private:
    enum class Purpose { save, test, import };
    struct Work {
        Purpose purpose = Purpose::save;
        CheckedRelayForm form;
        std::optional<RelayTestResult> test;
        std::optional<ValueOrReason<RelayClientFile>> imported;
    };

    void showSettings(const RelaySettings& settings);
    void start(Purpose purpose);
    void finished(Work&& work);
    void showRefusals(const std::vector<FieldRefusal>& refusals);
    void chooseCaFile();
    void chooseClientFile();
    void busy(bool working);
    void placeUplinks(QGridLayout& grid, int& row);
    [[nodiscard]] QWidget* fieldOf(const FieldRefusal& refusal) const;

    struct UplinkEditors {
        UplinkRoleChoice field;
        QComboBox* role = nullptr;
        QLineEdit* cap = nullptr;
    };
    QLineEdit* relay_;
    QComboBox* trust_;
    QLineEdit* ca_;
    QPushButton* chooseCa_;
    QLineEdit* user_;
    QLineEdit* password_;
    QComboBox* mode_;
    QSpinBox* port_;
    std::vector<UplinkEditors> uplinks_;
    QComboBox* capPeriod_ = nullptr;
    QSpinBox* capDay_ = nullptr;
    // The roles and caps shown last, with those of uplinks not offered.
    std::map<std::string, std::string> keptRoles_;
    std::map<std::string, std::string> keptCaps_;
    QPushButton* import_;
    QPushButton* test_;
    QPushButton* save_;
    QLabel* testResult_;
    std::map<RelayField, QWidget*> fields_;
    std::map<RelayField, QLabel*> refusals_;
    RelaySettings checking_;
    WorkerHandoff<Work> work_{this, [this](Work&& work) { finished(std::move(work)); }};
};

// The dialog over parent (none: on its own, from the menu bar), one at a
// time, offering the uplinks of facts (the last scan, if any); once saved,
// the switch takes the new settings.
void openRelaySettings(QWidget* parent, TunnelSwitch& tunnelSwitch, const NetworkFacts* facts);

} // namespace corridex
