#include "main/relay_settings_dialog.h"

#include "main/relay_keychain.h"
#include "system/small_file.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/relay/tls_client.h"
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

} // namespace

RelaySettingsDialog::RelaySettingsDialog(QWidget* parent) : QDialog(parent) {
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

RelaySettings RelaySettingsDialog::shown() const {
    RelaySettings settings;
    settings.relay = relay_->text().trimmed().toStdString();
    const QString trust = trust_->currentData().toString();
    settings.ca = (trust.isEmpty() ? ca_->text().trimmed() : trust).toStdString();
    settings.user = user_->text().toStdString();
    settings.mode = mode_->currentData().toString().toStdString();
    settings.localPort = port_->value();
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
    for (const FieldRefusal& refusal : refusals) {
        fields_.at(refusal.field)->setFocus(Qt::OtherFocusReason);
        break;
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

void openRelaySettings(QWidget* parent, TunnelSwitch& tunnelSwitch) {
    static QPointer<RelaySettingsDialog> open;
    if (open != nullptr) {
        open->raise();
        open->activateWindow();
        return;
    }
    open = new RelaySettingsDialog(parent);
    open->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(open, &RelaySettingsDialog::saved, &tunnelSwitch,
                     &TunnelSwitch::settingsChanged);
    open->show();
    open->raise();
    open->activateWindow();
}

} // namespace corridex
