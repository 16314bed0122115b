#include "app/path_notices.h"

#include <algorithm>

namespace corridex {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

PathObservation observationOf(const ProbeReport& probe, const NetworkFacts* scan) {
    PathObservation seen;
    // The paths come per uplink, then per target.
    for (const PathResult& path : probe.paths) {
        if (seen.probed.empty() || seen.probed.back() != path.uplink.interface) {
            seen.probed.push_back(path.uplink.interface);
        }
    }
    for (const auto& usable : probe.usable) {
        seen.usable.push_back(usable.first);
    }
    if (scan != nullptr) {
        seen.defaultRoute = scan->defaultRouteInterface;
    }
    return seen;
}

template <typename Value> bool PathNotices::Tracked<Value>::changedBy(const Value& seen) {
    if (seen == confirmed) {
        candidate.reset();
        return false;
    }
    if (candidate && *candidate == seen) {
        confirmed = seen;
        candidate.reset();
        return true;
    }
    candidate = seen;
    return false;
}

bool PathNotices::quiet(const std::string& key, Clock::time_point now) {
    const auto last = lastNotice_.find(key);
    if (last != lastNotice_.end() && now - last->second < quietPeriod) {
        return false;
    }
    lastNotice_[key] = now;
    return true;
}

std::vector<PathNotice> PathNotices::observe(const PathObservation& seen, const std::string& line,
                                             Clock::time_point now) {
    const bool anyUsable = !seen.usable.empty();
    if (!started_) {
        started_ = true;
        for (const std::string& name : seen.probed) {
            uplinks_[name].confirmed = everUsable_[name] = contains(seen.usable, name);
        }
        route_.confirmed = seen.defaultRoute;
        anyUsable_.confirmed = anyUsable;
        return {};
    }
    // An uplink the probe no longer reaches (gone from the scan) is not
    // usable; one seen for the first time starts as not usable, so that it
    // is announced once it proves usable.
    for (const std::string& name : seen.probed) {
        uplinks_.try_emplace(name);
    }
    std::vector<PathNotice> notices;
    std::vector<std::string> lost;
    for (auto& [name, tracked] : uplinks_) {
        const bool usable = contains(seen.usable, name);
        if (!tracked.changedBy(usable)) {
            continue;
        }
        if (!usable) {
            lost.push_back(name);
        }
        if (quiet(name, now)) {
            const char* change = !usable             ? " is not usable"
                                 : everUsable_[name] ? " is usable again"
                                                     : " is usable";
            notices.push_back({name + change, line});
        }
        everUsable_[name] = everUsable_[name] || usable;
    }
    const bool noneLeft = anyUsable_.changedBy(anyUsable) && !anyUsable;
    if (noneLeft && quiet("none", now)) {
        // The one notice that says it all, instead of one per lost path.
        std::erase_if(notices, [&](const PathNotice& notice) {
            return std::any_of(lost.begin(), lost.end(), [&](const std::string& name) {
                return notice.title == name + " is not usable";
            });
        });
        notices.insert(notices.begin(), {"No usable path", line});
    }
    const std::optional<std::string> previous = route_.confirmed;
    if (route_.changedBy(seen.defaultRoute) && previous && seen.defaultRoute &&
        quiet("route", now)) {
        notices.push_back({"Default route moved to " + *seen.defaultRoute, line});
    }
    return notices;
}

PathNotice combinedNotice(const std::vector<PathNotice>& notices) {
    if (notices.size() == 1) {
        return notices.front();
    }
    PathNotice combined{"Paths changed", {}};
    for (const PathNotice& notice : notices) {
        combined.body += (combined.body.empty() ? "" : "\n") + notice.title;
    }
    return combined;
}

} // namespace corridex
