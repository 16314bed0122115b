#include "scanner/display_text.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace corridex
