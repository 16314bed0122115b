// One complete scan: runs the five network commands and turns their output
// into the stamp text and the seven cards of the report.
#pragma once

#include "command_runner.h"
#include "theme.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corridex {

struct Card {
    std::string title; // as written; the card view upper-cases it
    std::string value;
    std::string detail; // each line feed starts a new line in the card
    ThemeColor color;

    friend bool operator==(const Card&, const Card&) = default;
};

struct ScanReport {
    std::string stamp; // "Scan: " and the local time the scan started
    std::vector<Card> cards;
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "Scan: " followed by the time in the locale's medium time style, no date.
// An empty locale name means the user's default locale.
std::string stampText(std::chrono::system_clock::time_point when, const std::string& localeName);

// The five commands run one after another through run; the stamp is taken from
// now before the first of them starts.
ScanReport runScan(const CommandRunner& run = systemCommandRunner(),
                   const WallClock& now = std::chrono::system_clock::now,
                   const std::string& localeName = {});

} // namespace corridex
