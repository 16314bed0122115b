#include "tunnel/uplinks/cap_meter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace corridex {
namespace {

// How often a growing count is written: what a crash may lose.
constexpr std::chrono::seconds writeEvery{2};

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

CivilDate localToday(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

CapMeter::CapMeter(const std::vector<std::string>& uplinks, const std::vector<UplinkCap>& caps,
                   CapPeriod period, std::string record, const CivilDate& today)
    : uplinks_(uplinks), counts_(uplinks.size()), record_(std::move(record)) {
    for (std::size_t i = 0; i < uplinks_.size(); ++i) {
        const auto cap = std::find_if(caps.begin(), caps.end(), [&](const UplinkCap& c) {
            return c.interface == uplinks_[i];
        });
        if (cap != caps.end()) {
            counts_[i].emplace(cap->bytes, period, today);
        }
    }
    if (record_.empty()) {
        return;
    }
    for (CapRecordEntry& entry : readCapRecord(record_)) {
        const auto uplink = std::find(uplinks_.begin(), uplinks_.end(), entry.interface);
        const auto index = static_cast<std::size_t>(uplink - uplinks_.begin());
        if (uplink != uplinks_.end() && counts_[index]) {
            counts_[index]->restore(entry.periodStart, entry.used);
        } else if (others_.size() + uplinks_.size() < maxCapRecordEntries) {
            others_.push_back(std::move(entry));
        }
    }
}

CapMeter::~CapMeter() {
    flush();
}

void CapMeter::add(std::size_t uplink, std::uint64_t bytes) {
    if (bytes != 0 && uplink < counts_.size() && counts_[uplink]) {
        counts_[uplink]->add(bytes);
        changed_ = true;
    }
}

bool CapMeter::reached(std::size_t uplink) const {
    return uplink < counts_.size() && counts_[uplink] && counts_[uplink]->reached();
}

const CapCount* CapMeter::count(std::size_t uplink) const {
    return uplink < counts_.size() && counts_[uplink] ? &*counts_[uplink] : nullptr;
}

std::vector<TunnelEvent> CapMeter::check(const CivilDate& today, Clock::time_point now) {
    std::vector<TunnelEvent> events;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (!counts_[i]) {
            continue;
        }
        CapCount& count = *counts_[i];
        const std::string figures =
            megabytes(count.used()) + " of its " + megabytes(count.cap()) + " cap";
        switch (count.check(today)) {
        case CapCount::Change::none:
            break;
        case CapCount::Change::near:
            events.push_back(
                {TunnelEventKind::capNear, uplinks_[i],
                 uplinks_[i] + " has carried " + figures + " since " + dateText(count.start())});
            break;
        case CapCount::Change::reached:
            events.push_back({TunnelEventKind::capReached, uplinks_[i],
                              uplinks_[i] + " has carried " + figures + " since " +
                                  dateText(count.start()) +
                                  "; it takes no new connections until the period ends, and "
                                  "those open on it finish"});
            break;
        case CapCount::Change::renewed:
            changed_ = true;
            events.push_back({TunnelEventKind::capRenewed, uplinks_[i],
                              "a new period from " + dateText(count.start()) + ": " + uplinks_[i] +
                                  " counts from 0 of its " + megabytes(count.cap()) + " cap"});
            break;
        }
    }
    if (changed_ && now - written_ >= writeEvery) {
        written_ = now;
        if (auto failure = flush(); failure && !failureSaid_) {
            failureSaid_ = true;
            events.push_back({TunnelEventKind::capNotKept,
                              {},
                              failure->message + "; the counts will not survive a restart"});
        }
    }
    return events;
}

std::optional<Reason> CapMeter::flush() {
    if (!changed_ || record_.empty()) {
        return std::nullopt;
    }
    std::vector<CapRecordEntry> entries = others_;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (counts_[i]) {
            entries.push_back({uplinks_[i], counts_[i]->start(), counts_[i]->used()});
        }
    }
    auto failure = writeCapRecord(record_, entries);
    if (!failure) {
        changed_ = false;
    }
    return failure;
}

} // namespace corridex
