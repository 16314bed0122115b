// The probe section alone: its button asks for a probe, waits while one
// runs, shows the attempts so far, then the result.
#include "ui/label_builder.h"
#include "ui/path_quality_view.h"
#include "ui/probe_section.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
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
    static const QRegularExpression probedAt(R"(^Probed \d\d:\d\d:\d\d$)");
    EXPECT_TRUE(probedAt.match(section.pathQuality()->probedAt()->text()).hasMatch())
        << section.pathQuality()->probedAt()->text().toStdString();
    EXPECT_TRUE(section.pathQuality()->legend()->isVisible());

    // A probe stopped on its own leaves the last result in view.
    section.showProbing();
    section.showIdle();
    EXPECT_TRUE(section.button()->isEnabled());
    EXPECT_EQ(section.pathQuality()->rowCount(), 1);
}

TEST(LabelText, LongWordsGetBreakOpportunitiesAndShortOnesStayWhole) {
    const QChar zw(0x200B);
    struct Case {
        QString text;
        QString shown;
    };
    const QString longName(40, 'x');
    const Case cases[] = {
        {"Default route: en0", "Default route: en0"},
        {"18:65:90:d3:c3:31 and fe80::1c2b:3aff:fe4d:5e6", // 24 characters at most
         "18:65:90:d3:c3:31 and fe80::1c2b:3aff:fe4d:5e6"},
        {"if " + longName + " up",
         "if " + QString(16, 'x') + zw + QString(16, 'x') + zw + QString(8, 'x') + " up"},
        {QString(32, 'y'), QString(16, 'y') + zw + QString(16, 'y')}, // none at the very end
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(breakableText(c.text), c.shown);
    }
}

TEST(PathQuality, BarsReadTheSameInEveryRowAndProbe) {
    struct Case {
        double roundTripMs;
        TripQuality quality;
        double height; // of the strip's
    };
    const Case cases[] = {
        {0.3, TripQuality::good, 0.08}, // a sliver, never nothing
        {1, TripQuality::good, 0.08},    {10, TripQuality::good, 1.0 / 3},
        {24, TripQuality::good, 0.46},   {49.9, TripQuality::good, 0.566},
        {50, TripQuality::fair, 0.566},  {149, TripQuality::fair, 0.724},
        {150, TripQuality::poor, 0.725}, {1000, TripQuality::poor, 1.0},
        {5000, TripQuality::poor, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roundTripMs);
        EXPECT_EQ(tripQuality(c.roundTripMs), c.quality);
        EXPECT_NEAR(tripBarHeight(c.roundTripMs), c.height, 0.005);
    }
    // One slow attempt no longer flattens the others: a 24 ms bar is as
    // tall beside a 900 ms one as alone.
    EXPECT_LT(tripBarHeight(24), tripBarHeight(190));
}

TEST(PathQuality, NamesEachStripByItsFigures) {
    PathQualityView view;
    ProbeReport report;
    report.paths = {
        summarize({"en0", PathKind::wifi}, "192.0.2.10:443",
                  {{24.0}, {23.6}, {}, {24.4}, {24.1}, {23.9}, {24.2}, {}, {24.0}, {24.3}}, "x"),
        summarize({"en5", PathKind::ethernet}, "192.0.2.10:443", {{}, {}}, "timed out")};
    view.showReport(report, QTime(10, 42, 5));
    EXPECT_EQ(view.probedAt()->text(), "Probed 10:42:05");
    QStringList names;
    for (const QWidget* child : view.findChildren<QWidget*>()) {
        if (const auto* strip = dynamic_cast<const AttemptStrip*>(child)) {
            names << strip->accessibleName();
        }
    }
    EXPECT_EQ(names, (QStringList{"8 of 10 answered, median 24 ms", "0 of 2 answered"}));
}

} // namespace
} // namespace corridex
