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
const char* const useAllPathsKey = "tunnel/useAllPaths";

std::string stored(const QSettings& settings, const char* key, const std::string& otherwise) {
    return settings.value(key, QString::fromStdString(otherwise)).toString().toStdString();
}

} // namespace

RelaySettings storedRelaySettings() {
    const QSettings settings;
    RelaySettings kept;
    kept.relay = stored(settings, relayKey, kept.relay);
    kept.ca = stored(settings, caKey, kept.ca);
    kept.user = stored(settings, userKey, kept.user);
    kept.mode = stored(settings, modeKey, kept.mode);
    bool number = false;
    const int port = settings.value(portKey, kept.localPort).toInt(&number);
    kept.localPort = number ? port : kept.localPort;
    return kept;
}

void storeRelaySettings(const RelaySettings& settings) {
    QSettings kept;
    kept.setValue(relayKey, QString::fromStdString(settings.relay));
    kept.setValue(caKey, QString::fromStdString(settings.ca));
    kept.setValue(userKey, QString::fromStdString(settings.user));
    kept.setValue(modeKey, QString::fromStdString(settings.mode));
    kept.setValue(portKey, settings.localPort);
}

bool storedUseAllPaths() {
    return QSettings().value(useAllPathsKey, false).toBool();
}

void storeUseAllPaths(bool on) {
    QSettings().setValue(useAllPathsKey, on);
}

} // namespace corridex
