#include "scanner/display_text.h"

#include <algorithm>

namespace corridex {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string withoutControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            out.append(replacement);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.append(replacement); // a C1 control, U+0080 to U+009F
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string boundedForDisplay(std::string_view text, std::size_t maxLines, std::size_t maxBytes) {
    // Where the first maxLines lines end.
    std::size_t end = 0;
    for (std::size_t lines = 0; lines < maxLines && end < text.size(); ++lines) {
        const std::size_t feed = text.find('\n', end);
        end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    if (end > maxBytes) {
        const std::size_t feed = text.rfind('\n', maxBytes - 1);
        end = feed == std::string_view::npos ? maxBytes : feed + 1;
        while (end > 0 && end < text.size() && isContinuationByte(text[end])) {
            --end;
        }
    }
    if (end >= text.size()) {
        return std::string(text);
    }
    const std::string_view rest = text.substr(end);
    const std::size_t restLines =
        static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) +
        (rest.back() == '\n' ? 0 : 1);
    std::string shown(text.substr(0, end));
    if (!shown.empty() && shown.back() != '\n') {
        shown.push_back('\n');
    }
    shown.append("\xE2\x80\xA6 ").append(std::to_string(restLines)).append(" more lines not shown");
    return shown;
}

std::string boundedValue(std::string_view value, std::size_t maxBytes) {
    if (value.size() <= maxBytes) {
        return std::string(value);
    }
    const std::size_t comma = value.rfind(", ", maxBytes);
    if (comma != std::string_view::npos && comma > 0) {
        const std::string_view rest = value.substr(comma + 2);
        std::size_t more = 1;
        for (std::size_t at = rest.find(", "); at != std::string_view::npos;
             at = rest.find(", ", at + 2)) {
            ++more;
        }
        std::string shown(value.substr(0, comma));
        shown.append(", \xE2\x80\xA6 and ").append(std::to_string(more)).append(" more");
        return shown;
    }
    std::size_t end = maxBytes;
    while (end > 0 && isContinuationByte(value[end])) {
        --end;
    }
    std::string shown(value.substr(0, end));
    shown.append("\xE2\x80\xA6");
    return shown;
}

std::vector<Card> cardsForDisplay(const std::vector<Card>& cards) {
    std::vector<Card> shown;
    shown.reserve(cards.size());
    for (const Card& card : cards) {
        shown.push_back(
            {card.title, boundedValue(card.value), boundedForDisplay(card.detail), card.emphasis});
    }
    return shown;
}

} // namespace corridex
