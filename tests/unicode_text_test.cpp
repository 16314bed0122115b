#include "scanner/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corridex::text {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachIllFormedSequence) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"valid text unchanged", "en0: caf\u00E9 \U0001F600\n", "en0: caf\u00E9 \U0001F600\n"},
        {"stray byte",
         "ab\xFF"
         "cd",
         "ab\uFFFDcd"},
        {"truncated sequence at the end", "x\xE2\x82", "x\uFFFD"},
        {"overlong encoding", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"lone continuation byte", "\x80", "\uFFFD"},
        {"embedded NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string decoded = decodeUtf8Lossy(c.bytes);
        EXPECT_EQ(decoded, c.expected);
        EXPECT_TRUE(isValidUtf8(decoded));
    }
}

TEST(Trim, DistinguishesWhitespaceFromNewlines) {
    EXPECT_EQ(trim(" \t\u00A0x\u2003", TrimSet::whitespace), "x");
    EXPECT_EQ(trim("\r x \v", TrimSet::whitespace), "\r x \v");
    EXPECT_EQ(trim("\r x \v\u2029", TrimSet::whitespaceAndNewlines), "x");
    EXPECT_EQ(trim("\xFF ", TrimSet::whitespace), "\xFF"); // ill-formed bytes stop a trim
}

TEST(SplitLines, CutsAtLineFeedsOnly) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(splitLines("\n\na\n\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("a\r\nb\r\n"), (Lines{"a\r\nb\r\n"}));
    EXPECT_EQ(splitLines("a\r\n\nb"), (Lines{"a\r\n", "b"}));
    EXPECT_TRUE(splitLines("").empty());
}

TEST(UpperCased, UsesFullLocaleIndependentMapping) {
    EXPECT_EQ(upperCased("VPN / tunnel"), "VPN / TUNNEL");
    EXPECT_EQ(upperCased("Mac network state"), "MAC NETWORK STATE");
    EXPECT_EQ(upperCased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(upperCased("wi-fi"), "WI-FI"); // no dotted capital I in any locale
}

} // namespace
} // namespace corridex::text
