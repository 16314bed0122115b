// The card page alone: a scan's cards are prepared between turns of the
// event loop and placed with the stamp in one step, only the changed ones
// anew, and a newer scan replaces one still being prepared.
#include "scanner/display_text.h"
#include "scanner/macos/macos_collector.h"
#include "tests/support/fixture_files.h"
#include "ui/card_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace corridex {
namespace {

// A scan of the machine's recordings, on the page under the stamp.
void show(CardPage& page, const std::string& machine, const std::string& stamp) {
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures(machine));
    page.render(stamp, cardsForDisplay(runScan(fake.runner()).cards));
}

QString valueOf(CardView* card) {
    return qobject_cast<QLabel*>(card->layout()->itemAt(1)->widget())->text();
}

TEST(CardPage, PlacesAScansCardsWithItsStampInOneStep) {
    CardPage page;
    page.resize(800, 600);
    QSignalSpy shown(&page, &CardPage::pageShown);
    show(page, "vpn-wireguard-utun", "Scan: first");
    // Nothing is placed before the event loop has turned.
    EXPECT_TRUE(page.updatePending());
    EXPECT_TRUE(page.cards().empty());
    EXPECT_EQ(page.stamp()->text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }));
    EXPECT_FALSE(page.updatePending());
    ASSERT_EQ(page.cards().size(), 7u);
    EXPECT_EQ(page.stamp()->text(), "Scan: first");
    EXPECT_EQ(page.pageLayout()->count(), 7);
    EXPECT_EQ(valueOf(page.cards()[2]), "utun3");
    EXPECT_EQ(page.cards()[0]->width(), 800 - 48);
}

TEST(CardPage, KeepsTheViewsOfCardsAScanLeftAsTheyWere) {
    CardPage page;
    QSignalSpy shown(&page, &CardPage::pageShown);
    show(page, "vpn-wireguard-utun", "Scan: first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }));
    const std::vector<CardView*> first = page.cards();
    show(page, "vpn-wireguard-utun", "Scan: again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }));
    EXPECT_EQ(page.cards(), first);
    EXPECT_EQ(page.stamp()->text(), "Scan: again");

    show(page, "macbook-wifi-apple-silicon", "Scan: other Mac");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 3; }));
    const bool kept[] = {false, true, false, false, false, false, true};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.cards()[i] == first[i], kept[i]);
    }
    EXPECT_EQ(page.pageLayout()->count(), 7);
    EXPECT_EQ(valueOf(page.cards()[2]), "no active tunnel detected");
}

TEST(CardPage, ANewerScanReplacesOneStillBeingPrepared) {
    CardPage page;
    QSignalSpy shown(&page, &CardPage::pageShown);
    show(page, "vpn-wireguard-utun", "Scan: older");
    show(page, "macbook-wifi-apple-silicon", "Scan: newer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(page.stamp()->text(), "Scan: newer");
    EXPECT_EQ(valueOf(page.cards()[2]), "no active tunnel detected");
}

} // namespace
} // namespace corridex
