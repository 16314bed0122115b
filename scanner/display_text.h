// Command output made safe and small enough to show: for a terminal, without
// the bytes that control it; for a window, cut at a size far above any real
// Mac's output, saying how much was left out.
#pragma once

#include "scanner/scan_cards.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corridex {

// The text with every C0 control character other than line feed and tab,
// DEL, and every C1 control character (U+0080 to U+009F) replaced by U+FFFD,
// so that no escape sequence in a tool's output reaches the terminal.
std::string withoutControlCharacters(std::string_view text);

inline constexpr std::size_t shownDetailLines = 1000;
inline constexpr std::size_t shownDetailBytes = std::size_t{64} << 10;

// The text up to maxLines lines and maxBytes bytes, cut at a line end (or, in
// one overlong line, at a character boundary), followed by a line
// "… N more lines not shown" when anything was cut; the text itself when it
// fits.
std::string boundedForDisplay(std::string_view text, std::size_t maxLines = shownDetailLines,
                              std::size_t maxBytes = shownDetailBytes);

// A card's value up to maxBytes: a longer one is cut, a list at the last
// ", " before the cut ("en0, en1, … and 34998 more"), and says so.
inline constexpr std::size_t shownValueBytes = 512;
std::string boundedValue(std::string_view value, std::size_t maxBytes = shownValueBytes);

// The cards as a window shows them: each value and detail bounded.
std::vector<Card> cardsForDisplay(const std::vector<Card>& cards);

} // namespace corridex
