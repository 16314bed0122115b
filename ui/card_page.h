// The page stack: the header views its owner places, the stamp, and the
// seven cards of the last scan. A scan's cards are prepared between turns of
// the event loop, only those the scan changed, and placed with its stamp in
// one step.
#pragma once

#include "scanner/scan_cards.h"
#include "ui/card_view.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace corridex {

class CardPage : public QWidget {
    Q_OBJECT

  public:
    CardPage();
    // Prepared cards not yet placed go with the page.
    ~CardPage() override;
    CardPage(const CardPage&) = delete;
    CardPage& operator=(const CardPage&) = delete;

    // The one-line scan time, made with the page; its owner places it.
    [[nodiscard]] QLabel* stamp() const { return stamp_; }
    [[nodiscard]] QVBoxLayout* pageLayout() const;
    // The cards on the page, in page order.
    [[nodiscard]] const std::vector<CardView*>& cards() const { return cards_; }
    // True while a scan's cards are still being prepared.
    [[nodiscard]] bool updatePending() const { return pending_.has_value(); }

    // Appends a card below the page's views.
    void addCard(CardView* card);

  public slots:
    // Shows a scan's stamp and cards (as cardsForDisplay bounds them) once
    // the cards it changed are prepared; a newer scan replaces one still
    // being prepared.
    void render(const std::string& stamp, const std::vector<corridex::Card>& cards);

  signals:
    // A scan's stamp and cards are on the page.
    void pageShown();

  private:
    void prepareNextCard();
    void showPreparedPage();
    void discardPreparedCards();

    QPointer<QLabel> stamp_;
    std::vector<Card> shownCards_; // what the page's cards show, in order
    std::vector<CardView*> cards_; // their views
    struct Pending {
        std::string stamp;
        std::vector<Card> cards;
    };
    std::optional<Pending> pending_;
    std::vector<CardView*> prepared_; // new views for pending_, not yet placed
    std::size_t nextToPrepare_ = 0;
    QTimer preparing_;
};

} // namespace corridex
