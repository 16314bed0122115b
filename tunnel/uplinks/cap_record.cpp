#include "tunnel/uplinks/cap_record.h"

#include "system/descriptor.h"
#include "system/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace corridex {
namespace {

constexpr std::string_view header = "corridex data caps 1";

// Splits on single spaces: exactly three fields.
bool threeFields(std::string_view line, std::string_view (&fields)[3]) {
    for (int i = 0; i < 2; ++i) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return false;
        }
        fields[i] = line.substr(0, space);
        line.remove_prefix(space + 1);
    }
    fields[2] = line;
    return line.find(' ') == std::string_view::npos;
}

bool interfaceName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && c < 127 && c != '/';
    });
}

std::optional<CapRecordEntry> entryOf(std::string_view line) {
    std::string_view fields[3];
    if (!threeFields(line, fields) || !interfaceName(fields[0])) {
        return std::nullopt;
    }
    const auto start = parseDate(fields[1]);
    std::uint64_t used = 0;
    const auto [end, failed] =
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), used);
    if (!start || fields[2].empty() || failed != std::errc() ||
        end != fields[2].data() + fields[2].size()) {
        return std::nullopt;
    }
    return CapRecordEntry{std::string(fields[0]), *start, used};
}

// Each missing folder of path's made, 700.
bool makeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

} // namespace

std::vector<CapRecordEntry> parseCapRecord(std::string_view text) {
    std::vector<CapRecordEntry> entries;
    text = text.substr(0, maxCapRecordBytes);
    const std::size_t first = text.find('\n');
    if (first == std::string_view::npos || text.substr(0, first) != header) {
        return entries;
    }
    text.remove_prefix(first + 1);
    while (!text.empty() && entries.size() < maxCapRecordEntries) {
        const std::size_t end = text.find('\n');
        // An unfinished last line was cut: not taken.
        if (end == std::string_view::npos) {
            break;
        }
        const auto entry = entryOf(text.substr(0, end));
        text.remove_prefix(end + 1);
        if (entry && std::none_of(entries.begin(), entries.end(), [&](const CapRecordEntry& e) {
                return e.interface == entry->interface;
            })) {
            entries.push_back(*entry);
        }
    }
    return entries;
}

std::string capRecordText(const std::vector<CapRecordEntry>& entries) {
    std::string text(header);
    text += '\n';
    for (const CapRecordEntry& entry : entries) {
        text.append(entry.interface).append(" ").append(dateText(entry.periodStart));
        text.append(" ").append(std::to_string(entry.used)).append("\n");
    }
    return text;
}

std::string userCapRecordPath() {
    const char* home = std::getenv("HOME");
    const bool hasHome = home != nullptr && home[0] == '/';
#if defined(__linux__)
    // The XDG base directories: a relative $XDG_STATE_HOME is ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/corridex/data-caps";
    }
    return hasHome ? std::string(home) + "/.local/state/corridex/data-caps" : std::string();
#else
    return hasHome ? std::string(home) + "/Library/Application Support/Corridex/data-caps"
                   : std::string();
#endif
}

std::vector<CapRecordEntry> readCapRecord(const std::string& path) {
    const auto text = readSmallFile(path, maxCapRecordBytes);
    const auto* read = std::get_if<std::string>(&text);
    return read != nullptr ? parseCapRecord(*read) : std::vector<CapRecordEntry>{};
}

std::optional<Reason> writeCapRecord(const std::string& path,
                                     const std::vector<CapRecordEntry>& entries) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !makeFolders(path.substr(0, slash))) {
        return Reason{"cannot make the folder of " + path + ": " + std::strerror(errno)};
    }
    std::string temporary = path + ".XXXXXX";
    const Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return Reason{"cannot write beside " + path + ": " + std::strerror(errno)};
    }
    const std::string text = capRecordText(entries);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(file.get(), text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    // On disk before the name moves to it: a power cut leaves the old count
    // or the new one, never an empty file.
    if (written != text.size() || ::fsync(file.get()) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Reason{"cannot write " + path + ": " + std::strerror(error)};
    }
    return std::nullopt;
}

} // namespace corridex
