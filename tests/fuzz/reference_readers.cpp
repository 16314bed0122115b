// Straightforward line-by-line forms of the readers, kept as the reference
// that the one-pass readers are checked against.
#include "reference_readers.h"

#include "scanner/unicode_text.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace corridex::reference {
namespace {

using text::TrimSet;

constexpr std::string_view activeStatus = "status: active";
constexpr std::string_view statusPrefix = "status:";
constexpr std::string_view ipv4Prefix = "inet ";
constexpr std::size_t maxDnsLines = 18;

bool trimmedLineBeginsWith(std::string_view line, std::string_view prefix) {
    return text::trim(line, TrimSet::whitespace).starts_with(prefix);
}

bool anyLineBeginsWith(std::string_view block, std::string_view prefix) {
    bool found = false;
    text::forEachLine(block, [&](std::string_view line) {
        found = trimmedLineBeginsWith(line, prefix);
        return !found;
    });
    return found;
}

std::string_view firstLineOf(std::string_view block) {
    std::string_view first;
    bool any = false;
    text::forEachLine(block, [&](std::string_view line) {
        first = line;
        any = true;
        return false;
    });
    return any ? first : std::string_view{};
}

// The flag names between "<" and ">" after "flags=" on an interface's first
// line, e.g. "UP,POINTOPOINT,RUNNING,MULTICAST", as a list.
bool hasFlag(std::string_view firstLine, std::string_view flag) {
    const std::string line(firstLine);
    const std::size_t flags = line.find("flags=");
    const std::size_t open = line.find('<', flags == std::string::npos ? line.size() : flags);
    const std::size_t close = line.find('>', open == std::string::npos ? line.size() : open + 1);
    if (close == std::string::npos) {
        return false;
    }
    std::vector<std::string> names;
    std::istringstream list(line.substr(open + 1, close - open - 1));
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return std::find(names.begin(), names.end(), std::string(flag)) != names.end();
}

// Point-to-point interfaces (utun, ppp, ipsec) have no media and so no
// "status:" line. They count as active when up, running and holding an IPv4
// address; the tunnels macOS keeps for its own services carry only IPv6
// link-local addresses and stay out.
bool isActiveTunnel(std::string_view block, std::string_view firstLine) {
    constexpr std::array<std::string_view, 3> required = {"UP", "RUNNING", "POINTOPOINT"};
    return std::all_of(required.begin(), required.end(),
                       [&](std::string_view flag) { return hasFlag(firstLine, flag); }) &&
           anyLineBeginsWith(block, ipv4Prefix);
}

bool isActiveBlock(std::string_view block, std::string_view firstLine) {
    if (block.find(activeStatus) != std::string_view::npos) {
        return true;
    }
    return !anyLineBeginsWith(block, statusPrefix) && isActiveTunnel(block, firstLine);
}

void collectActiveName(std::string_view block, std::vector<std::string>& names) {
    const std::string_view firstLine = firstLineOf(block);
    if (firstLine.empty() || !isActiveBlock(block, firstLine)) {
        return;
    }
    const std::size_t colon = firstLine.find(':');
    if (colon != std::string_view::npos) {
        names.emplace_back(firstLine.substr(0, colon));
    }
}

// macOS ifconfig prints one description after another without blank lines:
// each starts at the beginning of a line and its further lines are indented.
// So a block ends at a blank line and also before every line that does not
// begin with whitespace.
template <typename Visit> void forEachInterfaceBlock(std::string_view text, Visit&& visit) {
    auto cutAtHeaderLines = [&](std::string_view part) {
        std::size_t blockStart = 0;
        for (std::size_t feed = part.find('\n'); feed != std::string_view::npos;
             feed = part.find('\n', feed + 1)) {
            const std::size_t lineStart = feed + 1;
            const bool crlf = feed > 0 && part[feed - 1] == '\r';
            if (crlf || lineStart >= part.size() || part[lineStart] == '\n' ||
                text::startsWithWhitespace(part.substr(lineStart))) {
                continue;
            }
            visit(part.substr(blockStart, lineStart - blockStart));
            blockStart = lineStart;
        }
        visit(part.substr(blockStart));
    };
    std::size_t from = 0;
    for (std::size_t cut = text.find("\n\n"); cut != std::string_view::npos;
         cut = text.find("\n\n", from)) {
        cutAtHeaderLines(text.substr(from, cut - from));
        from = cut + 2;
    }
    cutAtHeaderLines(text.substr(from));
}

} // namespace

std::optional<std::string> firstMatch(std::string_view text, std::string_view prefix) {
    std::optional<std::string> match;
    text::forEachLine(text, [&](std::string_view line) {
        if (!trimmedLineBeginsWith(line, prefix)) {
            return true;
        }
        match = std::string(text::trim(text::removeAll(line, prefix), TrimSet::whitespace));
        return false;
    });
    return match;
}

std::vector<std::string> activeInterfaceNames(std::string_view interfaceText) {
    std::vector<std::string> names;
    forEachInterfaceBlock(interfaceText,
                          [&](std::string_view block) { collectActiveName(block, names); });

    struct Keyed {
        std::string key;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        keyed.push_back({text::canonicalComposition(name), std::move(name)});
    }
    // Byte order of UTF-8 is scalar-value order; the composed key makes
    // canonically equivalent names equal, and the stable sort keeps their order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    names.clear();
    for (Keyed& entry : keyed) {
        names.push_back(std::move(entry.name));
    }
    return names;
}

std::string compactDNS(std::string_view dnsText) {
    std::string joined;
    std::size_t kept = 0;
    text::forEachLine(dnsText, [&](std::string_view line) {
        const bool wanted = line.find("nameserver[") != std::string_view::npos ||
                            line.find("if_index") != std::string_view::npos ||
                            line.find("flags") != std::string_view::npos;
        if (wanted) {
            if (kept > 0) {
                joined.push_back('\n');
            }
            joined.append(line);
            ++kept;
        }
        return kept < maxDnsLines;
    });
    const std::string_view trimmed = text::trim(joined, TrimSet::whitespaceAndNewlines);
    return trimmed.empty() ? std::string("No DNS output returned.") : std::string(trimmed);
}

} // namespace corridex::reference
