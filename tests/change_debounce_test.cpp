// The debounce on a clock of the test's own.
#include "system/change_debounce.h"

#include <gtest/gtest.h>

#include <vector>

namespace corridex {
namespace {

using namespace std::chrono_literals;
using Clock = ChangeDebounce::Clock;

// Feeds messages at the given offsets and returns the offsets at which a scan
// falls due, checking every millisecond up to the end.
std::vector<long> scansFor(const std::vector<long>& messagesMs, long endMs) {
    ChangeDebounce debounce;
    const Clock::time_point start{};
    std::vector<long> scans;
    std::size_t next = 0;
    for (long now = 0; now <= endMs; ++now) {
        while (next < messagesMs.size() && messagesMs[next] == now) {
            debounce.noteChange(start + std::chrono::milliseconds(now));
            ++next;
        }
        if (debounce.takeDue(start + std::chrono::milliseconds(now))) {
            scans.push_back(now);
        }
    }
    return scans;
}

TEST(ChangeDebounce, GivesOneScanPerBurst) {
    struct Case {
        const char* what;
        std::vector<long> messages;
        std::vector<long> scans;
    };
    std::vector<long> steady; // a message every 100 ms for 5 s
    for (long at = 0; at < 5000; at += 100) {
        steady.push_back(at);
    }
    const Case cases[] = {
        {"no message", {}, {}},
        {"one message", {100}, {600}},
        {"a burst of five within milliseconds", {100, 101, 102, 104, 105}, {605}},
        {"two bursts apart", {0, 3, 2000, 2001}, {503, 2501}},
        {"a burst that keeps going is cut at 2 s", steady, {2000, 4100, 5400}},
        {"a gap just under the quiet time joins the burst", {0, 499, 998}, {1498}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scansFor(c.messages, 8000), c.scans);
    }
}

TEST(ChangeDebounce, SaysWhenTheScanIsDue) {
    ChangeDebounce debounce(500ms, 2000ms);
    const Clock::time_point start{};
    EXPECT_FALSE(debounce.due().has_value());
    debounce.noteChange(start);
    EXPECT_EQ(debounce.due(), start + 500ms);
    debounce.noteChange(start + 1800ms);
    EXPECT_EQ(debounce.due(), start + 2000ms); // the longest wait comes first
    EXPECT_FALSE(debounce.takeDue(start + 1999ms));
    EXPECT_TRUE(debounce.takeDue(start + 2000ms));
    EXPECT_FALSE(debounce.due().has_value());
}

} // namespace
} // namespace corridex
