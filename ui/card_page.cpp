#include "ui/card_page.h"

#include "ui/label_builder.h"
#include "ui/qt_theme.h"

#include <algorithm>
#include <utility>

namespace corridex {

CardPage::CardPage() : stamp_(new HoverSelectableLabel(this)) {
    setFocusPolicy(Qt::ClickFocus); // holds the focus while the scan button waits
    stamp_->setObjectName("stamp");
    stamp_->setTextFormat(Qt::PlainText);
    stamp_->setCursor(Qt::IBeamCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);
    preparing_.setSingleShot(true);
    connect(&preparing_, &QTimer::timeout, this, &CardPage::prepareNextCard);
}

CardPage::~CardPage() {
    discardPreparedCards();
}

QVBoxLayout* CardPage::pageLayout() const {
    return qobject_cast<QVBoxLayout*>(layout());
}

void CardPage::addCard(CardView* card) {
    // The page's 24-pixel margins on either side leave each card 48 pixels
    // narrower than the stack, whatever the window's width.
    pageLayout()->addWidget(card);
    cards_.push_back(card);
}

void CardPage::render(const std::string& stamp, const std::vector<Card>& cards) {
    discardPreparedCards();
    pending_ = Pending{stamp, cards};
    prepared_.assign(cards.size(), nullptr);
    nextToPrepare_ = 0;
    prepareNextCard();
}

void CardPage::prepareNextCard() {
    if (!pending_) {
        return;
    }
    // One new card per turn of the event loop, laid out at the width it will
    // have, so that no turn holds the loop for long; the page then takes
    // them all in one step. A card the scan left as it was keeps its view:
    // laying out wrapped text is the costly part of a page, and a selection
    // in it survives the rescan.
    const std::vector<Card>& cards = pending_->cards;
    while (nextToPrepare_ < cards.size()) {
        const std::size_t i = nextToPrepare_++;
        if (i < shownCards_.size() && shownCards_[i] == cards[i]) {
            continue;
        }
        const Card& card = cards[i];
        auto* view =
            new CardView(QString::fromStdString(card.title), QString::fromStdString(card.value),
                         QString::fromStdString(card.detail), cardFill(card.emphasis));
        // The card's size on the page: its labels lay out their text here,
        // and answer from that when the page places and shows it.
        const int width = std::max(0, this->width() - 48);
        view->resize(width, view->heightForWidth(width));
        view->layout()->activate();
        prepared_[i] = view;
        preparing_.start(0);
        return;
    }
    showPreparedPage();
}

void CardPage::showPreparedPage() {
    stamp_->setText(QString::fromStdString(pending_->stamp));
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        CardView* view = std::exchange(prepared_[i], nullptr);
        if (view == nullptr) {
            continue;
        }
        if (i < cards_.size()) {
            CardView* old = std::exchange(cards_[i], view);
            delete pageLayout()->replaceWidget(old, view);
            old->hide();
            old->deleteLater();
        } else {
            addCard(view);
        }
    }
    shownCards_ = std::move(pending_->cards);
    pending_.reset();
    emit pageShown();
}

void CardPage::discardPreparedCards() {
    preparing_.stop();
    for (CardView*& view : prepared_) {
        delete std::exchange(view, nullptr);
    }
    pending_.reset();
}

} // namespace corridex
