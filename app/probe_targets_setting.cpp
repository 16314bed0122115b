#include "app/probe_targets_setting.h"

#include <QSettings>
#include <QStringList>

namespace corridex {
namespace {

const char* const targetsKey = "probe/targets";

} // namespace

std::vector<std::string> storedProbeTargets() {
    std::vector<std::string> targets;
    const QStringList stored = QSettings().value(targetsKey).toStringList();
    for (const QString& target : stored) {
        targets.push_back(target.toStdString());
    }
    return targets;
}

void storeProbeTargets(const std::vector<std::string>& targets) {
    QSettings settings;
    if (targets.empty()) {
        settings.remove(targetsKey);
        return;
    }
    QStringList stored;
    for (const std::string& target : targets) {
        stored << QString::fromStdString(target);
    }
    settings.setValue(targetsKey, stored);
}

std::vector<std::string> probeTargetLines(const QString& text) {
    std::vector<std::string> targets;
    for (const QString& line : text.split('\n')) {
        const QString target = line.trimmed();
        if (!target.isEmpty()) {
            targets.push_back(target.toStdString());
        }
    }
    return targets;
}

} // namespace corridex
