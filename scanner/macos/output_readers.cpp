#include "scanner/macos/output_readers.h"

#include "scanner/unicode_text.h"

#include <algorithm>
#include <array>
#include <map>

namespace corridex {
namespace {

using text::TrimSet;

constexpr std::string_view activeStatus = "status: active";
constexpr std::string_view statusPrefix = "status:";
constexpr std::string_view ipv4Prefix = "inet ";
constexpr std::array<std::string_view, 3> dnsMarkers = {"nameserver[", "if_index", "flags"};
constexpr std::size_t maxDnsLines = 18;

// The line without its leading whitespace; tool output indents with tabs
// and spaces, so those are skipped here before the general Unicode test.
std::string_view skipLeadingWhitespace(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    line.remove_prefix(i);
    if (!line.empty() && static_cast<unsigned char>(line.front()) >= 0x80) {
        return text::trimStart(line, TrimSet::whitespace);
    }
    return line;
}

// Whether a line, trimmed of whitespace at both ends, begins with prefix,
// given the line already without its leading whitespace. Trimming the end
// only matters when the prefix reaches into the trailing whitespace.
bool restBeginsWith(std::string_view rest, std::string_view prefix) {
    // Compared here rather than through a library call: the first character
    // alone settles almost every line.
    if (rest.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (rest[i] != prefix[i]) {
            return false;
        }
    }
    return text::trimEnd(rest, TrimSet::whitespace).size() >= prefix.size();
}

bool trimmedLineBeginsWith(std::string_view line, std::string_view prefix) {
    return restBeginsWith(skipLeadingWhitespace(line), prefix);
}

// Whether the names between "<" and ">" after "flags=" on an interface's
// first line (e.g. "UP,POINTOPOINT,RUNNING,MULTICAST") include flag.
bool hasFlag(std::string_view firstLine, std::string_view flag) {
    const std::size_t flags = firstLine.find("flags=");
    if (flags == std::string_view::npos) {
        return false;
    }
    const std::size_t open = firstLine.find('<', flags);
    const std::size_t close = open == std::string_view::npos ? open : firstLine.find('>', open + 1);
    if (close == std::string_view::npos) {
        return false;
    }
    std::string_view names = firstLine.substr(open + 1, close - open - 1);
    while (true) {
        const std::size_t comma = names.find(',');
        if (names.substr(0, comma) == flag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        names.remove_prefix(comma + 1);
    }
}

// The next "status: active" at or after from. The search runs on the marker's
// "v", a letter that is rare in ifconfig output, where a search on its first
// letter would stop at every "s".
std::size_t findActiveStatus(std::string_view text, std::size_t from) {
    constexpr std::size_t anchor = activeStatus.find('v');
    for (std::size_t v = text.find('v', from + anchor); v != std::string_view::npos;
         v = text.find('v', v + 1)) {
        if (text.substr(v - anchor, activeStatus.size()) == activeStatus) {
            return v - anchor;
        }
    }
    return std::string_view::npos;
}

// One interface description of ifconfig output, as it is read line by line.
struct InterfaceBlock {
    explicit InterfaceBlock(std::size_t at = 0) : start(at) {}

    std::size_t start;
    std::string_view firstLine;
    bool hasStatusLine = false;
    bool hasIpv4Line = false;

    void addLine(std::string_view line, std::string_view rest) {
        if (firstLine.empty()) {
            firstLine = line;
        }
        hasStatusLine = hasStatusLine || restBeginsWith(rest, statusPrefix);
        hasIpv4Line = hasIpv4Line || restBeginsWith(rest, ipv4Prefix);
    }

    // A block with "status: active" is active; one with another status line
    // is not. Point-to-point interfaces (utun, ppp, ipsec) have no media and
    // so no status line: they count when up, running and holding an IPv4
    // address. The tunnels macOS keeps for its own services carry only IPv6
    // link-local addresses and stay out.
    [[nodiscard]] bool isActive(bool containsActiveStatus) const {
        if (containsActiveStatus) {
            return true;
        }
        if (hasStatusLine || !hasIpv4Line) {
            return false;
        }
        constexpr std::array<std::string_view, 3> required = {"UP", "RUNNING", "POINTOPOINT"};
        return std::all_of(required.begin(), required.end(),
                           [&](std::string_view flag) { return hasFlag(firstLine, flag); });
    }
};

// Names in ascending order of Unicode scalar values (UTF-8 byte order),
// canonically equivalent names equal and kept in the order they came. They
// are grouped under their canonical composition as they come: a scan has few
// distinct names, so this costs a few comparisons a name, where sorting the
// whole list would cost a logarithm's worth.
class SortedNames {
  public:
    void add(std::string_view name) {
        ++count_;
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        auto group = ascii ? groups_.find(name) : groups_.end();
        if (group == groups_.end()) {
            group = groups_.try_emplace(text::canonicalComposition(name)).first;
        }
        group->second.push_back(name);
    }

    [[nodiscard]] std::vector<std::string> list() const {
        std::vector<std::string> sorted;
        sorted.reserve(count_);
        for (const auto& [key, members] : groups_) {
            sorted.insert(sorted.end(), members.begin(), members.end());
        }
        return sorted;
    }

  private:
    std::map<std::string, std::vector<std::string_view>, std::less<>> groups_;
    std::size_t count_ = 0;
};

// Reads ifconfig output in one pass. Blocks end at every blank line ("\n\n",
// searched left to right without overlap) and, because macOS prints one
// description after another without blank lines, before every line that does
// not begin with whitespace.
class InterfaceReader {
  public:
    explicit InterfaceReader(std::string_view text) : text_(text) {}

    std::vector<std::string> activeNames() {
        std::size_t lineStart = 0;
        std::size_t cutEnd = 0; // where the last "\n\n" ended, so cuts do not overlap
        for (std::size_t feed = text_.find('\n'); feed != std::string_view::npos;
             feed = text_.find('\n', feed + 1)) {
            prefetchAhead(feed);
            if (feed > cutEnd && text_[feed - 1] == '\n') {
                line(lineStart, feed - 1);
                endBlock(feed - 1);
                block_ = InterfaceBlock(feed + 1);
                lineStart = feed + 1;
                cutEnd = feed + 1;
            } else if (feed == 0 || text_[feed - 1] != '\r') {
                line(lineStart, feed);
                lineStart = feed + 1;
            }
        }
        line(lineStart, text_.size());
        endBlock(text_.size());
        return names_.list();
    }

  private:
    // The walk stops at every line; asking for the bytes a few lines ahead
    // keeps it from waiting on memory once the text outgrows the caches.
    void prefetchAhead(std::size_t at) const {
#if defined(__GNUC__) || defined(__clang__)
        constexpr std::size_t distance = 512;
        if (at + distance < text_.size()) {
            __builtin_prefetch(text_.data() + at + distance);
        }
#else
        (void)at;
#endif
    }

    void line(std::size_t start, std::size_t end) {
        if (start >= end) {
            return;
        }
        const std::string_view content = text_.substr(start, end - start);
        const std::string_view rest = skipLeadingWhitespace(content);
        const bool indented = rest.size() != content.size();
        if (!block_.firstLine.empty() && !indented) {
            endBlock(start);
            block_ = InterfaceBlock(start);
        }
        block_.addLine(content, rest);
    }

    void endBlock(std::size_t end) {
        // The search for "status: active" moves forward once over the whole
        // text; the marker holds no line feed, so it never spans two blocks.
        while (nextActive_ < block_.start) {
            nextActive_ = findActiveStatus(text_, nextActive_ + 1);
        }
        if (block_.firstLine.empty() || !block_.isActive(nextActive_ < end)) {
            return;
        }
        const std::size_t colon = block_.firstLine.find(':');
        if (colon != std::string_view::npos) {
            names_.add(block_.firstLine.substr(0, colon));
        }
    }

    std::string_view text_;
    InterfaceBlock block_;
    std::size_t nextActive_ = findActiveStatus(text_, 0);
    SortedNames names_;
};

std::string matchedLine(std::string_view line, std::string_view prefix) {
    return std::string(text::trim(text::removeAll(line, prefix), TrimSet::whitespace));
}

} // namespace

std::string_view trimmedOrFallback(std::string_view text, std::string_view fallback) {
    const std::string_view trimmed = text::trim(text, TrimSet::whitespaceAndNewlines);
    return trimmed.empty() ? fallback : trimmed;
}

std::optional<std::string> firstMatch(std::string_view text, std::string_view prefix) {
    if (prefix.empty() || prefix.find('\n') != std::string_view::npos) {
        std::optional<std::string> match;
        text::forEachLine(text, [&](std::string_view line) {
            if (trimmedLineBeginsWith(line, prefix)) {
                match = matchedLine(line, prefix);
            }
            return !match;
        });
        return match;
    }
    // A line that qualifies holds the prefix right after its leading
    // whitespace, so only the lines around the prefix's occurrences, in
    // order, need to be looked at.
    for (std::size_t at = text.find(prefix); at != std::string_view::npos;
         at = text.find(prefix, at + 1)) {
        const std::size_t start = text::lineStartBefore(text, at);
        const std::size_t end = text::lineEndFrom(text, at);
        const std::string_view line = text.substr(start, end - start);
        if (trimmedLineBeginsWith(line, prefix)) {
            return matchedLine(line, prefix);
        }
        at = end; // whether a line qualifies depends on its start alone
    }
    return std::nullopt;
}

std::vector<std::string> activeInterfaceNames(std::string_view interfaceText) {
    return InterfaceReader(interfaceText).activeNames();
}

std::string compactDNS(std::string_view dnsText) {
    // The next occurrence of each marker; each search moves forward once
    // over the text, and lines without a marker are never looked at.
    std::array<std::size_t, dnsMarkers.size()> next{};
    for (std::size_t i = 0; i < dnsMarkers.size(); ++i) {
        next[i] = dnsText.find(dnsMarkers[i]);
    }
    std::string joined;
    for (std::size_t kept = 0; kept < maxDnsLines; ++kept) {
        const std::size_t at = *std::min_element(next.begin(), next.end());
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t start = text::lineStartBefore(dnsText, at);
        const std::size_t end = text::lineEndFrom(dnsText, at);
        if (kept > 0) {
            joined.push_back('\n');
        }
        joined.append(dnsText.substr(start, end - start));
        for (std::size_t i = 0; i < dnsMarkers.size(); ++i) {
            if (next[i] < end) {
                next[i] = dnsText.find(dnsMarkers[i], end);
            }
        }
    }
    return std::string(trimmedOrFallback(joined, "No DNS output returned."));
}

WifiPower wifiPowerState(std::string_view powerText) {
    std::string_view state = text::trim(powerText, TrimSet::whitespaceAndNewlines);
    const std::size_t colon = state.rfind(':');
    if (colon != std::string_view::npos) {
        state.remove_prefix(colon + 1);
    }
    state = text::trim(state, TrimSet::whitespaceAndNewlines);
    if (text::equalsIgnoringAsciiCase(state, "on")) {
        return WifiPower::on;
    }
    return text::equalsIgnoringAsciiCase(state, "off") ? WifiPower::off : WifiPower::unknown;
}

bool wifiPowerIsOn(std::string_view powerText) {
    return wifiPowerState(powerText) == WifiPower::on;
}

} // namespace corridex
