// When an uplink stops taking connections without a probe's word: its data
// cap (the period by the calendar, the notices at 75 % and 100 %, the count
// kept across a restart in its record) and its link as the change monitor
// sees it.
#include "tunnel/uplinks/cap_meter.h"
#include "tunnel/uplinks/cap_record.h"
#include "tunnel/uplinks/data_cap.h"
#include "tunnel/uplinks/link_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corridex {
namespace {

using Length = CapPeriod::Length;

TEST(DataCap, SizesAndPeriodsAsTheCommandLineGivesThem) {
    const struct {
        const char* text = nullptr;
        std::optional<std::uint64_t> bytes;
    } sizes[] = {
        {"500MB", 500'000'000}, {"2GB", 2'000'000'000},      {"1tb", 1'000'000'000'000},
        {"20mb", 20'000'000},   {"0MB", std::nullopt},       {"1.5GB", std::nullopt},
        {"500", std::nullopt},  {"MB", std::nullopt},        {"-1GB", std::nullopt},
        {"2 GB", std::nullopt}, {"1000000MB", std::nullopt}, {"999999TB", 999'999'000'000'000'000},
        {"5KB", std::nullopt},
    };
    for (const auto& size : sizes) {
        EXPECT_EQ(parseDataSize(size.text), size.bytes) << size.text;
    }
    const struct {
        const char* text = nullptr;
        std::optional<CapPeriod> period;
    } periods[] = {
        {"day", CapPeriod{Length::day, 1}},
        {"month", CapPeriod{Length::month, 1}},
        {"month:15", CapPeriod{Length::month, 15}},
        {"month:31", CapPeriod{Length::month, 31}},
        {"month:0", std::nullopt},
        {"month:32", std::nullopt},
        {"month:", std::nullopt},
        {"week", std::nullopt},
        {"day:3", std::nullopt},
    };
    for (const auto& period : periods) {
        EXPECT_EQ(parseCapPeriod(period.text), period.period) << period.text;
    }
}

TEST(DataCap, APeriodStartsOnItsDayOrAShorterMonthsLast) {
    const struct {
        CapPeriod period;
        CivilDate today;
        CivilDate start;
    } cases[] = {
        {{Length::day, 1}, {2027, 3, 9}, {2027, 3, 9}},
        {{Length::month, 1}, {2027, 3, 1}, {2027, 3, 1}},
        {{Length::month, 1}, {2027, 3, 31}, {2027, 3, 1}},
        {{Length::month, 15}, {2027, 3, 14}, {2027, 2, 15}},
        {{Length::month, 15}, {2027, 3, 15}, {2027, 3, 15}},
        {{Length::month, 15}, {2027, 1, 3}, {2026, 12, 15}}, // across the year
        // The 31st: February's last day, then March's 31st.
        {{Length::month, 31}, {2027, 2, 27}, {2027, 1, 31}},
        {{Length::month, 31}, {2027, 2, 28}, {2027, 2, 28}},
        {{Length::month, 31}, {2027, 3, 1}, {2027, 2, 28}},
        {{Length::month, 31}, {2027, 3, 30}, {2027, 2, 28}},
        {{Length::month, 31}, {2027, 3, 31}, {2027, 3, 31}},
        {{Length::month, 31}, {2027, 4, 30}, {2027, 4, 30}},
        {{Length::month, 30}, {2028, 2, 29}, {2028, 2, 29}}, // a leap year
        {{Length::month, 29}, {2027, 3, 1}, {2027, 2, 28}},
        {{Length::month, 29}, {2100, 2, 28}, {2100, 2, 28}}, // 2100 is no leap year
    };
    for (const auto& c : cases) {
        EXPECT_EQ(periodStart(c.period, c.today), c.start)
            << dateText(c.today) << " from day " << c.period.startDay;
    }
}

TEST(DataCap, NoticesAt75And100PercentOnceEachAndANewPeriodStartsOver) {
    using Change = CapCount::Change;
    struct Step {
        CivilDate today;
        std::uint64_t add;
        Change change;
        std::uint64_t used;
        bool reached;
    };
    const struct {
        const char* name;
        std::uint64_t cap;
        CapPeriod period;
        std::optional<CapRecordEntry> restored; // from an earlier run
        std::vector<Step> steps;
    } cases[] = {
        {"under, near, past 100 %",
         20'000'000,
         {Length::month, 1},
         std::nullopt,
         {{{2027, 3, 5}, 14'999'999, Change::none, 14'999'999, false},
          {{2027, 3, 5}, 1, Change::near, 15'000'000, false},
          {{2027, 3, 5}, 1'000'000, Change::none, 16'000'000, false},
          {{2027, 3, 6}, 4'000'000, Change::reached, 20'000'000, true},
          {{2027, 3, 6}, 5, Change::none, 20'000'005, true},
          {{2027, 4, 1}, 0, Change::renewed, 0, false},
          {{2027, 4, 1}, 0, Change::none, 0, false}}},
        {"straight past both: reached alone",
         100,
         {Length::day, 1},
         std::nullopt,
         {{{2027, 3, 5}, 150, Change::reached, 150, true},
          {{2027, 3, 6}, 0, Change::renewed, 0, false}}},
        {"a quiet period's end says nothing",
         100,
         {Length::day, 1},
         std::nullopt,
         {{{2027, 3, 5}, 10, Change::none, 10, false}, {{2027, 3, 6}, 0, Change::none, 0, false}}},
        {"a restart in the period keeps the count and says where it is",
         100,
         {Length::month, 31},
         CapRecordEntry{"up1", {2027, 2, 28}, 80},
         {{{2027, 3, 30}, 0, Change::near, 80, false},
          {{2027, 3, 30}, 20, Change::reached, 100, true},
          {{2027, 3, 31}, 0, Change::renewed, 0, false}}},
        {"a restart in a later period drops the old count",
         100,
         {Length::month, 1},
         CapRecordEntry{"up1", {2027, 2, 1}, 100},
         {{{2027, 3, 2}, 0, Change::none, 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapCount count(c.cap, c.period, c.steps.front().today);
        if (c.restored) {
            count.restore(c.restored->periodStart, c.restored->used);
        }
        for (const Step& step : c.steps) {
            SCOPED_TRACE(dateText(step.today));
            count.add(step.add);
            EXPECT_EQ(count.check(step.today), step.change);
            EXPECT_EQ(count.used(), step.used);
            EXPECT_EQ(count.reached(), step.reached);
        }
    }
}

TEST(CapRecord, ReadsBackWhatItWroteAndDropsWhatItCannotTrust) {
    const std::vector<CapRecordEntry> entries{{"up1", {2027, 2, 28}, 19'999'999},
                                              {"en5", {2027, 3, 1}, 0}};
    EXPECT_EQ(parseCapRecord(capRecordText(entries)), entries);
    const struct {
        const char* name;
        std::string text;
        std::vector<CapRecordEntry> read;
    } cases[] = {
        {"no header", "up1 2027-02-28 5\n", {}},
        {"another version", "corridex data caps 2\nup1 2027-02-28 5\n", {}},
        {"a cut last line is not taken",
         "corridex data caps 1\nup1 2027-02-28 5\nen5 2027-0",
         {{"up1", {2027, 2, 28}, 5}}},
        {"bad lines dropped, good ones kept",
         "corridex data caps 1\nup1 2027-02-30 5\nup1  2027-02-28 5\nup1 2027-02-28 -5\n"
         "up1 2027-02-28 5x\nup1 2027-02-28 99999999999999999999\na/b 2027-02-28 5\n"
         "up1 2027-02-28\nup1 2027-02-28 5 6\n\nen5 2027-03-01 7\n",
         {{"en5", {2027, 3, 1}, 7}}},
        {"the first line of an interface",
         "corridex data caps 1\nen5 2027-03-01 7\nen5 2027-03-01 9\n",
         {{"en5", {2027, 3, 1}, 7}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCapRecord(c.text), c.read) << c.name;
    }
    std::string many = "corridex data caps 1\n";
    for (int i = 0; i < 1000; ++i) {
        many += "up" + std::to_string(i) + " 2027-03-01 1\n";
    }
    EXPECT_EQ(parseCapRecord(many).size(), maxCapRecordEntries);
}

class CapMeterTest : public testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/cdx-caps-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        record_ = folder_ + "/state/corridex/data-caps";
    }
    void TearDown() override {
        ::unlink(record_.c_str());
        ::rmdir((folder_ + "/state/corridex").c_str());
        ::rmdir((folder_ + "/state").c_str());
        ::rmdir(folder_.c_str());
    }
    std::string folder_;
    std::string record_;
};

// A run counts, writes every few seconds and at its end; the next run goes
// on from there, the uplinks of neither kept as they were.
TEST_F(CapMeterTest, TheCountSurvivesARestart) {
    using Clock = CapMeter::Clock;
    const std::vector<std::string> uplinks{"up0", "up1"};
    const std::vector<UplinkCap> caps{{"up1", 20'000'000}};
    const CivilDate today{2027, 3, 5};
    const Clock::time_point start = Clock::now();
    ASSERT_FALSE(writeCapRecord(record_, {{"other", {2027, 3, 1}, 42}}));
    {
        CapMeter meter(uplinks, caps, {Length::month, 1}, record_, today);
        EXPECT_EQ(meter.count(0), nullptr);
        meter.add(0, 1'000'000); // uncapped: not counted
        meter.add(1, 15'000'000);
        const auto events = meter.check(today, start + std::chrono::seconds(3));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, TunnelEventKind::capNear);
        EXPECT_EQ(events[0].interface, "up1");
        EXPECT_NE(events[0].detail.find("15.0 MB of its 20.0 MB cap since 2027-03-01"),
                  std::string::npos)
            << events[0].detail;
        // Written at once (the first write is due), before the end.
        EXPECT_EQ(readCapRecord(record_),
                  (std::vector<CapRecordEntry>{{"other", {2027, 3, 1}, 42},
                                               {"up1", {2027, 3, 1}, 15'000'000}}));
        meter.add(1, 5'000'000);
        EXPECT_TRUE(meter.reached(1));
        EXPECT_FALSE(meter.reached(0));
        // Not yet due again: the end writes it.
        EXPECT_EQ(meter.check(today, start + std::chrono::seconds(4))[0].kind,
                  TunnelEventKind::capReached);
        EXPECT_EQ(readCapRecord(record_)[1].used, 15'000'000u);
    }
    EXPECT_EQ(readCapRecord(record_)[1].used, 20'000'000u);
    struct stat info {};
    ASSERT_EQ(::stat((folder_ + "/state/corridex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    CapMeter again(uplinks, caps, {Length::month, 1}, record_, today);
    EXPECT_TRUE(again.reached(1));
    EXPECT_EQ(again.check(today, start)[0].kind, TunnelEventKind::capReached);
    // The next month: the count starts over, written at once.
    const auto renewed = again.check({2027, 4, 1}, start + std::chrono::seconds(10));
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(renewed[0].kind, TunnelEventKind::capRenewed);
    EXPECT_FALSE(again.reached(1));
    EXPECT_EQ(readCapRecord(record_)[1], (CapRecordEntry{"up1", {2027, 4, 1}, 0}));
}

TEST_F(CapMeterTest, ARecordThatCannotBeWrittenIsSaidOnce) {
    // A file where its folder should be.
    std::ofstream(folder_ + "/state") << "x";
    CapMeter meter({"up1"}, {{"up1", 100}}, {Length::day, 1}, record_, {2027, 3, 5});
    meter.add(0, 10);
    const auto now = CapMeter::Clock::now();
    const auto events = meter.check({2027, 3, 5}, now + std::chrono::seconds(5));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TunnelEventKind::capNotKept);
    meter.add(0, 10);
    EXPECT_TRUE(meter.check({2027, 3, 5}, now + std::chrono::seconds(10)).empty());
    ::unlink((folder_ + "/state").c_str());
}

TEST(CapRecord, TheUsersStateFolder) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string savedState = state != nullptr ? state : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
#if defined(__linux__)
    EXPECT_EQ(userCapRecordPath(), "/home/someone/.local/state/corridex/data-caps");
    ::setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(userCapRecordPath(), "/var/state/corridex/data-caps");
#else
    EXPECT_EQ(userCapRecordPath(), "/home/someone/Library/Application Support/Corridex/data-caps");
#endif
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
#if !defined(__linux__)
    EXPECT_EQ(userCapRecordPath(), "");
#endif
    savedHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", savedHome.c_str(), 1);
    if (!savedState.empty()) {
        ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    }
}

TEST(LinkState, OutWhenItsLinkGoesDownOrLosesItsAddressOrItsDefaultRoute) {
    using Change = LinkState::Change;
    const LinkLook usable{true, true, true, false};
    const LinkLook routed{true, true, true, true};
    const struct {
        const char* name;
        LinkLook first;
        std::vector<std::pair<LinkLook, Change>> looks;
        std::string why; // after the last look
    } cases[] = {
        {"set down, then up",
         usable,
         {{{true, false, true, false}, Change::lost}, {usable, Change::back}},
         ""},
        {"its address gone",
         usable,
         {{{true, true, false, false}, Change::lost}},
         "it has no address of the relay's family"},
        {"removed", usable, {{LinkLook{}, Change::lost}}, "the interface is gone"},
        {"no default route ever: reached by its route to the relay",
         usable,
         {{usable, Change::none}},
         ""},
        {"its default route lost, and back",
         routed,
         {{usable, Change::lost}, {routed, Change::back}},
         ""},
        {"a default route seen later counts from then",
         usable,
         {{routed, Change::none}, {usable, Change::lost}},
         "it lost its default route"},
        {"down from the start: usable once up",
         {true, false, true, false},
         {{{true, false, true, false}, Change::none}, {usable, Change::back}},
         ""},
        {"still down after down: said once",
         usable,
         {{{true, false, true, false}, Change::lost}, {{true, false, false, false}, Change::none}},
         "its link is down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkState state(c.first);
        for (const auto& [look, change] : c.looks) {
            EXPECT_EQ(state.see(look), change);
        }
        EXPECT_EQ(state.why(), c.why);
    }
}

} // namespace
} // namespace corridex
