// Text helpers shared by the output readers and the report: UTF-8 decoding,
// the two trimming character classes, line splitting and Unicode transforms.
// All strings are UTF-8; the helpers never fail on ill-formed input, they
// treat an ill-formed byte as an ordinary (non-space) character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corridex::text {

// Which characters a trim removes from the ends of a text.
enum class TrimSet {
    whitespace,            // space, tab and the other space separators (Zs)
    whitespaceAndNewlines, // whitespace plus LF, VT, FF, CR, NEL, LS, PS
};

// Returns the bytes unchanged when they are valid UTF-8; otherwise a copy in
// which each ill-formed sequence (maximal subpart) is replaced by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

bool isValidUtf8(std::string_view text);

std::string_view trim(std::string_view text, TrimSet set);

// The text without the characters of set at its start, or at its end, only.
std::string_view trimStart(std::string_view text, TrimSet set);
std::string_view trimEnd(std::string_view text, TrimSet set);

// Where the line holding position at begins and ends (the end is the line
// feed, or the text's size), with lines as forEachLine cuts them.
std::size_t lineStartBefore(std::string_view text, std::size_t at);
std::size_t lineEndFrom(std::string_view text, std::size_t at);

// True when the first character of the text belongs to the whitespace class.
bool startsWithWhitespace(std::string_view text);

// Calls visit(line) for every line: the pieces between line feeds, empty
// pieces dropped. A line feed preceded by a carriage return is part of one
// CR LF character and does not end a line. Stops early when visit returns
// false.
template <typename Visit> void forEachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t feed = text.find('\n', from);
        if (feed == std::string_view::npos) {
            break;
        }
        from = feed + 1;
        if (feed > 0 && text[feed - 1] == '\r') {
            continue;
        }
        if (feed > start && !visit(text.substr(start, feed - start))) {
            return;
        }
        start = feed + 1;
    }
    if (start < text.size()) {
        visit(text.substr(start));
    }
}

std::vector<std::string_view> splitLines(std::string_view text);

// The text with every non-overlapping occurrence of needle (searched left to
// right) removed.
std::string removeAll(std::string_view text, std::string_view needle);

std::size_t countOccurrences(std::string_view text, std::string_view needle);

// Canonical composition (NFC); ASCII text is returned as it is.
std::string canonicalComposition(std::string_view text);

// Full Unicode upper-casing with the root locale, so the result does not
// depend on the user's language ("ß" becomes "SS", "i" stays "I").
std::string upperCased(std::string_view text);

// ASCII letters compared without regard to case; other bytes exactly.
bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right);

} // namespace corridex::text
