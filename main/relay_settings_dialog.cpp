#include "main/relay_settings_dialog.h"

#include "main/relay_keychain.h"
#include "system/small_file.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/relay/tls_client.h"
#include "tunnel/uplinks/data_cap.h"
#include "ui/label_builder.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace corridex {
namespace {

QString text(const std::string& line) {
    return QString::fromStdString(line);
}

// The client file's certificate, kept where the settings can name it.
ValueOrReason<RelayClientFile> imported(const std::string& path, const QString& caPath) {
    auto read = readSmallFile(path, maxRelayClientFile + 1);
    if (auto* reason = std::get_if<Reason>(&read)) {
        return std::move(*reason);
    }
    auto file = readRelayClientFile(std::get<std::string>(read));
    auto* client = std::get_if<RelayClientFile>(&file);
    if (client == nullptr || client->ca == systemTrustStore) {
        return file;
    }
    QDir().mkpath(QFileInfo(caPath).absolutePath());
    QSaveFile out(caPath);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(client->ca.data(), static_cast<qint64>(client->ca.size())) !=
            static_cast<qint64>(client->ca.size()) ||
        !out.commit()) {
        return Reason{"cannot write the relay's CA to " + caPath.toStdString() + ": " +
                      out.errorString().toStdString()};
    }
    client->ca = caPath.toStdString();
    return file;
}

// What "Test relay" shows: the tunnel's words for the state ("ready: TLS
// verified and the login accepted", "untrusted: …").
QString testLine(const RelayTestResult& result) {
    return result.state == RelayState::unknown ? text(result.detail)
                                               : "Relay " + text(result.detail);
}

// The caps' period as --cap-period spells it, from the choice and the day.
std::string capPeriodText(bool daily, int day) {
    if (daily) {
        return "day";
    }
    return day == 1 ? "month" : "month:" + std::to_string(day);
}

} // namespace

RelaySettingsDialog::RelaySettingsDialog(QWidget* parent, std::vector<UplinkRoleChoice> uplinks)
    : QDialog(parent) {
    for (UplinkRoleChoice& uplink : uplinks) {
        uplinks_.push_back({std::move(uplink), nullptr, nullptr});
    }
    setWindowTitle("Relay settings");
    setObjectName("relaySettings");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildLabel("The relay the tunnel carries every connection to, set once. "
                                 "The password is kept in the system's keychain.",
                                 13, Theme::muted));
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    int row = 0;
    // A field's row, and beneath it the row its refusal shows in.
    const auto place = [&](RelayField which, const QString& name, QWidget* editor,
                           QWidget* shown = nullptr) {
        auto* label = new QLabel(name);
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(shown != nullptr ? shown : editor, row, 1);
        auto* refused = buildLabel({}, 12, Theme::text);
        refused->setObjectName("refusal");
        refused->hide();
        grid->addWidget(refused, row + 1, 1);
        fields_[which] = editor;
        refusals_[which] = refused;
        row += 2;
    };
    relay_ = new QLineEdit;
    relay_->setPlaceholderText("relay.example.org:3129");
    place(RelayField::relay, "&Relay", relay_);

    auto* trustRow = new QWidget;
    auto* trustLine = new QHBoxLayout(trustRow);
    trustLine->setContentsMargins(0, 0, 0, 0);
    trust_ = new QComboBox;
    trust_->addItem("CA file", QString());
    trust_->addItem("System's trusted CAs", text(std::string(systemTrustStore)));
    trust_->setAccessibleName("How the relay's certificate is checked");
    ca_ = new QLineEdit;
    ca_->setPlaceholderText("the CA that signed the relay's certificate");
    ca_->setAccessibleName("CA file");
    chooseCa_ = new QPushButton("Choose\u2026");
    trustLine->addWidget(trust_);
    trustLine->addWidget(ca_, 1);
    trustLine->addWidget(chooseCa_);
    place(RelayField::ca, "&Certificate", ca_, trustRow);
    connect(chooseCa_, &QPushButton::clicked, this, &RelaySettingsDialog::chooseCaFile);
    connect(trust_, &QComboBox::currentIndexChanged, this, [this] {
        const bool file = trust_->currentData().toString().isEmpty();
        ca_->setEnabled(file);
        chooseCa_->setEnabled(file);
    });

    user_ = new QLineEdit;
    place(RelayField::user, "&User", user_);
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    place(RelayField::password, "&Password", password_);
    mode_ = new QComboBox;
    for (const std::string& mode : offeredTunnelModes()) {
        mode_->addItem(mode == "mptcp" ? "MPTCP: every connection over every uplink"
                                       : "Spread: each connection by one uplink",
                       text(mode));
    }
    place(RelayField::mode, "&Mode", mode_);
    port_ = new QSpinBox;
    port_->setRange(1, 65535);
    place(RelayField::port, "&Local port", port_);
    placeUplinks(*grid, row);

    testResult_ = buildLabel({}, 13, Theme::text);
    testResult_->setObjectName("relayTestResult");
    testResult_->hide();
    layout->addWidget(testResult_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    save_ = buttons->button(QDialogButtonBox::Save);
    test_ = buttons->addButton("&Test relay", QDialogButtonBox::ActionRole);
    import_ = buttons->addButton("&Import\u2026", QDialogButtonBox::ActionRole);
    connect(save_, &QPushButton::clicked, this, &RelaySettingsDialog::saveNow);
    connect(test_, &QPushButton::clicked, this, &RelaySettingsDialog::testRelayNow);
    connect(import_, &QPushButton::clicked, this, &RelaySettingsDialog::chooseClientFile);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    showSettings(storedRelaySettings());
    readRelayPassword(this, [this](ValueOrReason<std::string> kept) {
        if (auto* password = std::get_if<std::string>(&kept);
            password != nullptr && password_->text().isEmpty()) {
            password_->setText(text(*password));
            wipeSecret(*password);
        }
    });
    resize(560, 0);
}

// Per uplink a role and a cap, then the caps' period; the role's and the
// cap's refusals beneath the uplinks, each naming its uplink.
void RelaySettingsDialog::placeUplinks(QGridLayout& grid, int& row) {
    const auto refusalRow = [&](RelayField which, QWidget* editor) {
        auto* refused = buildLabel({}, 12, Theme::text);
        refused->setObjectName("refusal");
        refused->hide();
        grid.addWidget(refused, row++, 1);
        fields_[which] = editor;
        refusals_[which] = refused;
    };
    if (!uplinks_.empty()) {
        grid.addWidget(buildLabel("Uplinks: the role of each, and a data cap if it is billed "
                                  "by the byte (500MB, 2GB)",
                                  13, Theme::muted),
                       row++, 0, 1, 2);
    }
    for (UplinkEditors& uplink : uplinks_) {
        const QString name = text(uplink.field.interface);
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        uplink.role = new QComboBox;
        uplink.role->addItem("Primary", "primary");
        uplink.role->addItem("Backup: only while no primary is up", "backup");
        uplink.role->addItem("Never", "never");
        uplink.role->setCurrentIndex(uplink.role->findData(uplinkRoleName(uplink.field.role)));
        uplink.role->setAccessibleName(name + "'s role");
        uplink.cap = new QLineEdit;
        uplink.cap->setPlaceholderText("no cap");
        uplink.cap->setAccessibleName(name + "'s data cap");
        layout->addWidget(uplink.role, 1);
        layout->addWidget(new QLabel("cap"));
        layout->addWidget(uplink.cap);
        auto* label = new QLabel(uplink.field.phoneTether ? name + " (a phone's tether)" : name);
        label->setBuddy(uplink.role);
        grid.addWidget(label, row, 0);
        grid.addWidget(line, row++, 1);
    }
    if (!uplinks_.empty()) {
        refusalRow(RelayField::role, uplinks_.front().role);
        refusalRow(RelayField::cap, uplinks_.front().cap);
    }
    auto* periodLine = new QWidget;
    auto* periodLayout = new QHBoxLayout(periodLine);
    periodLayout->setContentsMargins(0, 0, 0, 0);
    capPeriod_ = new QComboBox;
    capPeriod_->addItem("Each day", "day");
    capPeriod_->addItem("Each month, from day", "month");
    capDay_ = new QSpinBox;
    capDay_->setRange(1, 31);
    capDay_->setAccessibleName("The day of the month the caps' period starts on");
    periodLayout->addWidget(capPeriod_);
    periodLayout->addWidget(capDay_);
    periodLayout->addStretch(1);
    connect(capPeriod_, &QComboBox::currentIndexChanged, this,
            [this] { capDay_->setEnabled(capPeriod_->currentData() == "month"); });
    auto* label = new QLabel("Caps' &period");
    label->setBuddy(capPeriod_);
    grid.addWidget(label, row, 0);
    grid.addWidget(periodLine, row++, 1);
    refusalRow(RelayField::capPeriod, capPeriod_);
}

QComboBox* RelaySettingsDialog::roleChoice(const std::string& interface) const {
    for (const UplinkEditors& uplink : uplinks_) {
        if (uplink.field.interface == interface) {
            return uplink.role;
        }
    }
    return nullptr;
}

QLineEdit* RelaySettingsDialog::capEdit(const std::string& interface) const {
    for (const UplinkEditors& uplink : uplinks_) {
        if (uplink.field.interface == interface) {
            return uplink.cap;
        }
    }
    return nullptr;
}

// A refusal's own editor: an uplink's role or cap where it names one.
QWidget* RelaySettingsDialog::fieldOf(const FieldRefusal& refusal) const {
    QWidget* editor = nullptr;
    if (refusal.field == RelayField::role) {
        editor = roleChoice(refusal.interface);
    } else if (refusal.field == RelayField::cap) {
        editor = capEdit(refusal.interface);
    }
    return editor != nullptr ? editor : fields_.at(refusal.field);
}

RelaySettings RelaySettingsDialog::shown() const {
    RelaySettings settings;
    settings.relay = relay_->text().trimmed().toStdString();
    const QString trust = trust_->currentData().toString();
    settings.ca = (trust.isEmpty() ? ca_->text().trimmed() : trust).toStdString();
    settings.user = user_->text().toStdString();
    settings.mode = mode_->currentData().toString().toStdString();
    settings.localPort = port_->value();
    // A role is kept once chosen other than the one it starts as; a saved
    // one of an uplink not offered stays.
    settings.roles = keptRoles_;
    settings.caps = keptCaps_;
    for (const UplinkEditors& uplink : uplinks_) {
        const std::string role = uplink.role->currentData().toString().toStdString();
        const bool tether = uplink.field.phoneTether;
        if (role != uplinkRoleName(startingRole(std::nullopt, tether))) {
            settings.roles[uplink.field.interface] = role;
        } else {
            settings.roles.erase(uplink.field.interface);
        }
        const std::string cap = uplink.cap->text().trimmed().toStdString();
        if (cap.empty()) {
            settings.caps.erase(uplink.field.interface);
        } else {
            settings.caps[uplink.field.interface] = cap;
        }
    }
    settings.capPeriod = capPeriodText(capPeriod_->currentData() == "day", capDay_->value());
    return settings;
}

void RelaySettingsDialog::showSettings(const RelaySettings& settings) {
    relay_->setText(text(settings.relay));
    const bool system = settings.ca == systemTrustStore;
    trust_->setCurrentIndex(system ? 1 : 0);
    ca_->setText(system ? QString() : text(settings.ca));
    user_->setText(text(settings.user));
    const int mode = mode_->findData(text(settings.mode));
    mode_->setCurrentIndex(mode >= 0 ? mode : 0);
    port_->setValue(settings.localPort);
    keptRoles_ = settings.roles;
    keptCaps_ = settings.caps;
    for (UplinkEditors& uplink : uplinks_) {
        const auto cap = settings.caps.find(uplink.field.interface);
        uplink.cap->setText(cap != settings.caps.end() ? text(cap->second) : QString());
    }
    const auto period = parseCapPeriod(settings.capPeriod);
    const bool daily = period && period->length == CapPeriod::Length::day;
    capPeriod_->setCurrentIndex(daily ? 0 : 1);
    capDay_->setValue(period ? period->startDay : 1);
    capDay_->setEnabled(!daily);
}

QString RelaySettingsDialog::importedCaPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath("relay-ca.pem");
}

void RelaySettingsDialog::importClientFile(const QString& path) {
    if (work_.running()) {
        return;
    }
    busy(true);
    work_.start([path = path.toStdString(), caPath = importedCaPath()] {
        Work work;
        work.purpose = Purpose::import;
        work.imported = imported(path, caPath);
        return work;
    });
}

void RelaySettingsDialog::testRelayNow() {
    start(Purpose::test);
}

void RelaySettingsDialog::saveNow() {
    start(Purpose::save);
}

// The fields checked, and for a test the relay asked, off the GUI thread
// (the CA file read, the relay's name resolved and connected to).
void RelaySettingsDialog::start(Purpose purpose) {
    if (work_.running()) {
        return;
    }
    busy(true);
    checking_ = shown();
    std::string password = password_->text().toStdString();
    work_.start([purpose, fields = checking_, password = std::move(password)]() mutable {
        Work work;
        work.purpose = purpose;
        work.form = checkRelayForm(fields, password, true);
        wipeSecret(password);
        if (purpose == Purpose::test && work.form.refusals.empty()) {
            work.test = testRelay(work.form.settings);
        }
        return work;
    });
}

void RelaySettingsDialog::finished(Work&& work) {
    busy(false);
    if (work.purpose == Purpose::import) {
        if (const auto* reason = std::get_if<Reason>(&*work.imported)) {
            testResult_->setText("Cannot import: " + text(reason->message));
            testResult_->show();
        } else {
            const auto& file = std::get<RelayClientFile>(*work.imported);
            RelaySettings settings = shown();
            settings.relay = file.relay;
            settings.ca = file.ca;
            settings.user = file.user;
            showSettings(settings);
            testResult_->setText("Imported: give the password and save.");
            testResult_->show();
            password_->setFocus(Qt::OtherFocusReason);
        }
        emit workDone();
        return;
    }
    showRefusals(work.form.refusals);
    // The password checked is the one kept, whatever the field holds now.
    std::string checked = std::move(work.form.settings.login.password);
    wipeSecret(work.form.settings.login.password); // NOLINT(bugprone-use-after-move)
    if (work.test) {
        testResult_->setText(testLine(*work.test));
        testResult_->show();
    } else if (!work.form.refusals.empty()) {
        testResult_->hide();
    }
    if (work.purpose != Purpose::save || !work.form.refusals.empty()) {
        wipeSecret(checked);
        emit workDone();
        return;
    }
    busy(true);
    storeRelayPassword(this, checked, [this, kept = checking_](std::optional<Reason> failed) {
        busy(false);
        if (failed) {
            testResult_->hide();
            showRefusals({{RelayField::password, failed->message}});
            emit workDone();
            return;
        }
        storeRelaySettings(kept);
        emit workDone();
        emit saved();
        accept();
    });
    wipeSecret(checked);
}

void RelaySettingsDialog::showRefusals(const std::vector<FieldRefusal>& refusals) {
    for (const auto& [which, label] : refusals_) {
        QStringList said;
        for (const FieldRefusal& refusal : refusals) {
            if (refusal.field == which) {
                said << text(refusal.reason);
            }
        }
        label->setText(said.join('\n'));
        label->setVisible(!said.isEmpty());
        // Told with the field, as a screen reader reads it.
        fields_.at(which)->setAccessibleDescription(said.join(' '));
    }
    for (const UplinkEditors& uplink : uplinks_) {
        uplink.role->setAccessibleDescription({});
        uplink.cap->setAccessibleDescription({});
    }
    for (const FieldRefusal& refusal : refusals) {
        if (!refusal.interface.empty()) {
            fieldOf(refusal)->setAccessibleDescription(text(refusal.reason));
        }
    }
    if (!refusals.empty()) {
        fieldOf(refusals.front())->setFocus(Qt::OtherFocusReason);
    }
}

void RelaySettingsDialog::chooseCaFile() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, "The relay's CA certificate", QFileInfo(ca_->text()).absolutePath(),
        "Certificates (*.pem *.crt);;All files (*)");
    if (!chosen.isEmpty()) {
        ca_->setText(chosen);
    }
}

void RelaySettingsDialog::chooseClientFile() {
    const QString chosen = QFileDialog::getOpenFileName(this, "The relay's client file", {},
                                                        "Client files (*.json);;All files (*)");
    if (!chosen.isEmpty()) {
        importClientFile(chosen);
    }
}

void RelaySettingsDialog::busy(bool working) {
    save_->setEnabled(!working);
    test_->setEnabled(!working);
    import_->setEnabled(!working);
    if (working) {
        testResult_->setText("Checking\u2026");
        testResult_->show();
    }
}

void openRelaySettings(QWidget* parent, TunnelSwitch& tunnelSwitch, const NetworkFacts* facts) {
    static QPointer<RelaySettingsDialog> open;
    if (open != nullptr) {
        open->raise();
        open->activateWindow();
        return;
    }
    open =
        new RelaySettingsDialog(parent, uplinkRoleChoices(nullptr, facts, storedRelaySettings()));
    open->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(open, &RelaySettingsDialog::saved, &tunnelSwitch,
                     &TunnelSwitch::settingsChanged);
    open->show();
    open->raise();
    open->activateWindow();
}

} // namespace corridex
