#include "scanner/display_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace corridex {
namespace {

TEST(WithoutControlCharacters, ReplacesWhatCouldControlATerminal) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain\ttab\nline", "plain\ttab\nline"},
        {std::string("nul\0byte", 8), "nul\uFFFDbyte"},
        {"\x1B[2Jclear", "\uFFFD[2Jclear"},
        {"\x1B]0;title\x07", "\uFFFD]0;title\uFFFD"},
        {"crlf\r\n", "crlf\uFFFD\n"},
        {"del\x7F", "del\uFFFD"},
        {"c1 csi \xC2\x9B"
         "2J",
         "c1 csi \uFFFD2J"},
        {"caf\xC3\xA9 \xC2\xA0nbsp", "caf\xC3\xA9 \xC2\xA0nbsp"}, // é and U+00A0 stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutControlCharacters(c.text), c.expected);
    }
}

TEST(BoundedForDisplay, CutsLongTextAndSaysHowMuchIsLeft) {
    std::string thousandAndTwo;
    for (int i = 0; i < 1002; ++i) {
        thousandAndTwo += "line " + std::to_string(i) + "\n";
    }
    const std::string shown = boundedForDisplay(thousandAndTwo);
    EXPECT_TRUE(shown.ends_with("line 999\n\u2026 2 more lines not shown"));
    EXPECT_EQ(boundedForDisplay("a\nb\nc", 2, 100), "a\nb\n\u2026 1 more lines not shown");

    struct Case {
        const char* what;
        std::string text;
        std::size_t lines, bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"fits", "a\nb\n", 2, 100, "a\nb\n"},
        {"fits without a last line feed", "a\nb", 2, 100, "a\nb"},
        {"bytes cut at a line end", "aaaa\nbbbb\ncccc\n", 10, 12,
         "aaaa\nbbbb\n\u2026 1 more lines not shown"},
        {"one overlong line cut at a character", "\u00E9\u00E9\u00E9\u00E9", 10, 5,
         "\u00E9\u00E9\n\u2026 1 more lines not shown"},
        {"empty", "", 10, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(boundedForDisplay(c.text, c.lines, c.bytes), c.expected);
    }
}

TEST(BoundedValue, CutsALongValueAndSaysHowMuchIsLeft) {
    std::string names;
    for (int i = 0; i < 35'000; ++i) {
        names += (i == 0 ? "" : ", ") + ("en" + std::to_string(i));
    }
    const std::string shown = boundedValue(names);
    EXPECT_LE(shown.size(), shownValueBytes + 32);
    EXPECT_TRUE(shown.starts_with("en0, en1, en2, "));
    // Whole names only, and the count of the ones left out.
    const std::size_t kept = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), ','));
    EXPECT_TRUE(shown.ends_with(", \u2026 and " + std::to_string(35'000 - kept) + " more"))
        << shown;

    EXPECT_EQ(boundedValue("utun3, en5"), "utun3, en5");
    // One long word: cut at a character boundary.
    const std::string word(600, 'x');
    EXPECT_EQ(boundedValue(word + "\u00e9"), std::string(512, 'x') + "\u2026");
    EXPECT_EQ(boundedValue(std::string(511, 'x') + "\u00e9\u00e9"),
              std::string(511, 'x') + "\u2026");
}

} // namespace
} // namespace corridex
