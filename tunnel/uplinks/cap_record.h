// The data caps' counts, kept across runs in one small file of the user's:
// $XDG_STATE_HOME/corridex/data-caps (~/.local/state without it) on Linux,
// ~/Library/Application Support/Corridex/data-caps on the Mac. A header
// line, then a line per uplink: its interface, the first day of the period
// counted and the bytes carried in it. Written whole to a file beside it
// and renamed over it, so that a crash leaves the last count or the one
// before; read back bounded, each line checked, any other line dropped.
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/uplinks/data_cap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corridex {

struct CapRecordEntry {
    std::string interface;
    CivilDate periodStart;
    std::uint64_t used = 0;
    friend bool operator==(const CapRecordEntry&, const CapRecordEntry&) = default;
};

inline constexpr std::size_t maxCapRecordBytes = std::size_t{64} << 10;
inline constexpr std::size_t maxCapRecordEntries = 256;

// The entries of a record's text (the first of each interface, at most
// maxCapRecordEntries); none without the header.
std::vector<CapRecordEntry> parseCapRecord(std::string_view text);
std::string capRecordText(const std::vector<CapRecordEntry>& entries);

// The user's record file; empty when there is no home folder to put it in.
std::string userCapRecordPath();

// What the file holds; none when it is missing or unreadable.
std::vector<CapRecordEntry> readCapRecord(const std::string& path);
// Replaces the file at once (its folder made, 700, when missing).
std::optional<Reason> writeCapRecord(const std::string& path,
                                     const std::vector<CapRecordEntry>& entries);

} // namespace corridex
