#include "app/system_proxy_record.h"

#include "system/small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corridex {
namespace {

using nlohmann::json;

constexpr int recordVersion = 1;
constexpr std::size_t maxEntries = 64;  // keys or services
constexpr std::size_t maxDomains = 256; // per service

const char* systemName(SavedProxy::System system) {
    return system == SavedProxy::System::gnome ? "gnome" : "macos";
}

bool plainText(const json& value, bool mayBeEmpty = true) {
    if (!value.is_string()) {
        return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    return (mayBeEmpty || !text.empty()) && recordableText(text);
}

bool knownKey(const std::string& schema, const std::string& key) {
    const auto& keys = gnomeProxyKeys();
    return std::find(keys.begin(), keys.end(), std::pair{schema, key}) != keys.end();
}

ValueOrReason<GsettingsValue> gsettingsValueOf(const json& entry) {
    if (!entry.is_object() || !plainText(entry.value("schema", json())) ||
        !plainText(entry.value("key", json())) || !plainText(entry.value("value", json()), false)) {
        return Reason{"a GSettings entry is not a schema, a key and a value"};
    }
    GsettingsValue value{entry["schema"], entry["key"], entry["value"]};
    if (!knownKey(value.schema, value.key)) {
        return Reason{"it names a key Corridex never sets: " + value.schema + " " + value.key};
    }
    return value;
}

ValueOrReason<ServiceSocks> serviceOf(const json& entry) {
    if (!entry.is_object() || !plainText(entry.value("service", json()), false) ||
        !entry.value("enabled", json()).is_boolean() || !plainText(entry.value("server", json())) ||
        !entry.value("port", json()).is_number_integer() ||
        !entry.value("bypass", json()).is_array()) {
        return Reason{"a service is not a name, a state, a server, a port and a bypass list"};
    }
    ServiceSocks service{entry["service"], entry["enabled"], entry["server"], 0, {}};
    const auto port = entry["port"].get<long long>();
    if (port < 0 || port > 65535) {
        return Reason{"a service's port is out of range"};
    }
    service.port = static_cast<int>(port);
    const json& bypass = entry["bypass"];
    if (bypass.size() > maxDomains) {
        return Reason{"a service has too many bypass domains"};
    }
    for (const json& domain : bypass) {
        if (!plainText(domain, false)) {
            return Reason{"a bypass domain is not a plain text"};
        }
        service.bypass.push_back(domain);
    }
    return service;
}

template <typename Entry, typename Read>
std::optional<Reason> readEntries(const json& list, std::vector<Entry>& into, Read read) {
    if (!list.is_array() || list.size() > maxEntries) {
        return Reason{"a list is missing or too long"};
    }
    for (const json& entry : list) {
        auto read_ = read(entry);
        if (auto* reason = std::get_if<Reason>(&read_)) {
            return *reason;
        }
        into.push_back(std::move(std::get<Entry>(read_)));
    }
    return std::nullopt;
}

} // namespace

std::string systemProxyRecordText(const SavedProxy& saved) {
    json gsettings = json::array();
    for (const GsettingsValue& value : saved.gsettings) {
        gsettings.push_back({{"schema", value.schema}, {"key", value.key}, {"value", value.value}});
    }
    json services = json::array();
    for (const ServiceSocks& service : saved.services) {
        services.push_back({{"service", service.service},
                            {"enabled", service.enabled},
                            {"server", service.server},
                            {"port", service.port},
                            {"bypass", service.bypass}});
    }
    const json record{{"version", recordVersion},
                      {"system", systemName(saved.system)},
                      {"gsettings", gsettings},
                      {"services", services}};
    return record.dump(2) + "\n";
}

ValueOrReason<SavedProxy> systemProxyRecordOf(std::string_view text) {
    if (text.size() > systemProxyRecordCap) {
        return Reason{"it is longer than a record can be"};
    }
    const json record = json::parse(text.begin(), text.end(), nullptr, false);
    if (!record.is_object()) {
        return Reason{"it is not a JSON object"};
    }
    const json version = record.value("version", json());
    if (!version.is_number_integer() || version.get<long long>() != recordVersion) {
        return Reason{"it is not a version 1 record"};
    }
    SavedProxy saved;
    const json system = record.value("system", json());
    if (system == "gnome") {
        saved.system = SavedProxy::System::gnome;
    } else if (system == "macos") {
        saved.system = SavedProxy::System::macos;
    } else {
        return Reason{"it names no system Corridex knows"};
    }
    if (auto failed =
            readEntries(record.value("gsettings", json()), saved.gsettings, gsettingsValueOf)) {
        return *failed;
    }
    if (auto failed = readEntries(record.value("services", json()), saved.services, serviceOf)) {
        return *failed;
    }
    return saved;
}

bool systemProxyRecordExists(const std::string& path) {
    return !path.empty() && pathExists(path);
}

ValueOrReason<SavedProxy> readSystemProxyRecord(const std::string& path) {
    auto text = readSmallFile(path, systemProxyRecordCap + 1);
    if (auto* reason = std::get_if<Reason>(&text)) {
        return Reason{"the record " + path + " cannot be read: " + reason->message};
    }
    auto saved = systemProxyRecordOf(std::get<std::string>(text));
    if (auto* reason = std::get_if<Reason>(&saved)) {
        return Reason{"the record " + path + " is not one Corridex wrote: " + reason->message};
    }
    return saved;
}

std::optional<Reason> writeSystemProxyRecord(const std::string& path, const SavedProxy& saved) {
    const QString file = QString::fromStdString(path);
    if (path.empty() || !QDir().mkpath(QFileInfo(file).absolutePath())) {
        return Reason{"no folder for the record of the proxy settings: " + path};
    }
    QSaveFile out(file);
    const std::string text = systemProxyRecordText(saved);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !out.commit()) {
        return Reason{"the record " + path +
                      " cannot be written: " + out.errorString().toStdString()};
    }
    return std::nullopt;
}

std::optional<Reason> removeSystemProxyRecord(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (file.exists() && !file.remove()) {
        return Reason{"the record " + path +
                      " cannot be removed: " + file.errorString().toStdString()};
    }
    return std::nullopt;
}

} // namespace corridex
