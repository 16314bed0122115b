#include "scanner/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corridex::text {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isWhitespaceCodePoint(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isNewlineCodePoint(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool belongsTo(UChar32 c, TrimSet set) {
    return isWhitespaceCodePoint(c) ||
           (set == TrimSet::whitespaceAndNewlines && isNewlineCodePoint(c));
}

const uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// The first code point of a non-empty text and its length in bytes; an
// ill-formed sequence gives a negative value.
UChar32 firstCodePoint(std::string_view text, std::size_t& length) {
    const uint8_t* s = bytesOf(text);
    const int32_t size = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, size, c);
    length = static_cast<std::size_t>(i);
    return c;
}

// The last code point of a non-empty text and its length in bytes: back over
// at most three continuation bytes, then decoded forwards. A sequence that
// does not end exactly at the end is ill-formed there (negative value).
UChar32 lastCodePoint(std::string_view text, std::size_t& length) {
    std::size_t start = text.size() - 1;
    const std::size_t earliest = text.size() >= 4 ? text.size() - 4 : 0;
    while (start > earliest && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
        --start;
    }
    std::size_t decodedLength = 0;
    const UChar32 c = firstCodePoint(text.substr(start), decodedLength);
    if (start + decodedLength != text.size()) {
        length = 1;
        return -1;
    }
    length = decodedLength;
    return c;
}

bool icuFailed(UErrorCode status) {
    return status > U_ZERO_ERROR;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

} // namespace

bool isValidUtf8(std::string_view text) {
    const uint8_t* s = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time: tool output is almost all ASCII.
        constexpr uint64_t highBits = 0x8080808080808080ULL;
        uint64_t word = 0;
        while (i + sizeof word <= size &&
               (std::memcpy(&word, s + i, sizeof word), (word & highBits) == 0)) {
            i += sizeof word;
        }
        if (i == size) {
            break;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, size, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    const uint8_t* s = bytesOf(bytes);
    const std::size_t size = bytes.size();
    std::string decoded;
    decoded.reserve(size + size / 8);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, size, c);
        if (c < 0) {
            decoded.append(replacementCharacter);
        } else {
            decoded.append(bytes.substr(start, i - start));
        }
    }
    return decoded;
}

std::string_view trimStart(std::string_view text, TrimSet set) {
    std::size_t length = 0;
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        const UChar32 c = lead < 0x80 ? lead : firstCodePoint(text, length);
        if (c < 0 || !belongsTo(c, set)) {
            break;
        }
        text.remove_prefix(lead < 0x80 ? 1 : length);
    }
    return text;
}

std::string_view trimEnd(std::string_view text, TrimSet set) {
    std::size_t length = 0;
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        const UChar32 c = last < 0x80 ? last : lastCodePoint(text, length);
        if (c < 0 || !belongsTo(c, set)) {
            break;
        }
        text.remove_suffix(last < 0x80 ? 1 : length);
    }
    return text;
}

std::string_view trim(std::string_view text, TrimSet set) {
    return trimEnd(trimStart(text, set), set);
}

bool startsWithWhitespace(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        return lead == ' ' || lead == '\t';
    }
    std::size_t length = 0;
    const UChar32 c = firstCodePoint(text, length);
    return c >= 0 && isWhitespaceCodePoint(c);
}

std::size_t lineStartBefore(std::string_view text, std::size_t at) {
    while (at > 0) {
        const std::size_t feed = text.rfind('\n', at - 1);
        if (feed == std::string_view::npos) {
            return 0;
        }
        if (feed == 0 || text[feed - 1] != '\r') {
            return feed + 1;
        }
        at = feed;
    }
    return 0;
}

std::size_t lineEndFrom(std::string_view text, std::size_t at) {
    for (std::size_t feed = text.find('\n', at); feed != std::string_view::npos;
         feed = text.find('\n', feed + 1)) {
        if (feed == 0 || text[feed - 1] != '\r') {
            return feed;
        }
    }
    return text.size();
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    forEachLine(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

std::string removeAll(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, from)) {
        result.append(text.substr(from, at - from));
        from = at + needle.size();
    }
    result.append(text.substr(from));
    return result;
}

std::size_t countOccurrences(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

std::string canonicalComposition(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (icuFailed(status)) {
        return std::string(text);
    }
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (icuFailed(status)) {
        return std::string(text);
    }
    std::string result;
    composed.toUTF8String(result);
    return result;
}

std::string upperCased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; };
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

} // namespace corridex::text
