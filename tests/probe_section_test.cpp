// The probe section alone: its button asks for a probe, waits while one
// runs, shows the attempts so far, then the result.
#include "ui/probe_section.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace corridex {
namespace {

TEST(ProbeSection, NamesTheTargetsItProbesInItsTooltip) {
    struct Case {
        std::vector<std::string> targets;
        QString named;
    };
    const Case cases[] = {
        {{"192.0.2.10:443", "198.51.100.7:443"}, "192.0.2.10 and 198.51.100.7"},
        {{"192.0.2.10:443"}, "192.0.2.10"},
        {{"192.0.2.10:443", "[2001:db8::1]:443", "example.test:80"},
         "192.0.2.10, 2001:db8::1 and example.test"},
    };
    for (const Case& c : cases) {
        const ProbeSection section(c.targets);
        EXPECT_EQ(section.button()->toolTip(),
                  "Probe paths (" +
                      ProbeSection::probeShortcut().toString(QKeySequence::NativeText) +
                      "): measure each uplink by TCP connect time over that interface (sends "
                      "traffic to " +
                      c.named + ")");
    }
}

TEST(ProbeSection, WaitsWhileAProbeRunsThenShowsItsResult) {
    ProbeSection section(defaultProbeTargets());
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    QSignalSpy requested(&section, &ProbeSection::probeRequested);
    QTest::mouseClick(section.button(), Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);

    section.showProbing();
    EXPECT_FALSE(section.button()->isEnabled());
    EXPECT_EQ(section.button()->text(), "Probing\u2026");
    EXPECT_EQ(section.button()->accessibleName(), "Probing paths");
    EXPECT_TRUE(section.progress()->isVisible());
    EXPECT_EQ(section.progress()->maximum(), 0); // busy: the total is not known yet
    section.showProgress(12, 30);
    EXPECT_EQ(section.progress()->value(), 12);
    EXPECT_EQ(section.progress()->maximum(), 30);

    ProbeReport report;
    report.paths = {summarize({"en0", PathKind::wifi}, "192.0.2.10:443", {{24.0}, {26.0}}, "")};
    report.usable = {{"en0", 25.0}};
    section.showReport(report);
    EXPECT_TRUE(section.button()->isEnabled());
    EXPECT_EQ(section.button()->text(), "Probe paths");
    EXPECT_FALSE(section.progress()->isVisible());
    EXPECT_EQ(section.pathQuality()->verdict()->text(), "1 usable path: en0 25 ms");
    EXPECT_EQ(section.pathQuality()->rowCount(), 1);

    // A probe stopped on its own leaves the last result in view.
    section.showProbing();
    section.showIdle();
    EXPECT_TRUE(section.button()->isEnabled());
    EXPECT_EQ(section.pathQuality()->rowCount(), 1);
}

} // namespace
} // namespace corridex
