#include "app/relay_settings.h"

#include <QSettings>
#include <QString>

namespace corridex {
namespace {

const char* const relayKey = "relay/address";
const char* const caKey = "relay/ca";
const char* const userKey = "relay/user";
const char* const modeKey = "relay/mode";
const char* const portKey = "relay/localPort";
const char* const rolesGroup = "uplinks/roles";
const char* const capsGroup = "uplinks/caps";
const char* const capPeriodKey = "uplinks/capPeriod";
const char* const useAllPathsKey = "tunnel/useAllPaths";

std::string stored(const QSettings& settings, const char* key, const std::string& otherwise) {
    return settings.value(key, QString::fromStdString(otherwise)).toString().toStdString();
}

// A group of interface names to values; a name is a key of its own.
std::map<std::string, std::string> storedGroup(QSettings& settings, const char* group) {
    std::map<std::string, std::string> kept;
    settings.beginGroup(group);
    for (const QString& interface : settings.childKeys()) {
        kept[interface.toStdString()] = settings.value(interface).toString().toStdString();
    }
    settings.endGroup();
    return kept;
}

void storeGroup(QSettings& settings, const char* group,
                const std::map<std::string, std::string>& values) {
    settings.remove(group);
    settings.beginGroup(group);
    for (const auto& [interface, value] : values) {
        settings.setValue(QString::fromStdString(interface), QString::fromStdString(value));
    }
    settings.endGroup();
}

} // namespace

RelaySettings storedRelaySettings() {
    QSettings settings;
    RelaySettings kept;
    kept.relay = stored(settings, relayKey, kept.relay);
    kept.ca = stored(settings, caKey, kept.ca);
    kept.user = stored(settings, userKey, kept.user);
    kept.mode = stored(settings, modeKey, kept.mode);
    bool number = false;
    const int port = settings.value(portKey, kept.localPort).toInt(&number);
    kept.localPort = number ? port : kept.localPort;
    kept.roles = storedGroup(settings, rolesGroup);
    kept.caps = storedGroup(settings, capsGroup);
    kept.capPeriod = stored(settings, capPeriodKey, kept.capPeriod);
    return kept;
}

void storeRelaySettings(const RelaySettings& settings) {
    QSettings kept;
    kept.setValue(relayKey, QString::fromStdString(settings.relay));
    kept.setValue(caKey, QString::fromStdString(settings.ca));
    kept.setValue(userKey, QString::fromStdString(settings.user));
    kept.setValue(modeKey, QString::fromStdString(settings.mode));
    kept.setValue(portKey, settings.localPort);
    storeGroup(kept, rolesGroup, settings.roles);
    storeGroup(kept, capsGroup, settings.caps);
    kept.setValue(capPeriodKey, QString::fromStdString(settings.capPeriod));
}

bool storedUseAllPaths() {
    return QSettings().value(useAllPathsKey, false).toBool();
}

void storeUseAllPaths(bool on) {
    QSettings().setValue(useAllPathsKey, on);
}

} // namespace corridex
