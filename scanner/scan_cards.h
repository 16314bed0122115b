// The seven cards that show a scan's facts, with their texts for the system
// the facts are from.
#pragma once

#include "scanner/network_facts.h"

#include <string>
#include <vector>

namespace corridex {

// A card's weight on the page; the window picks the fill for each.
enum class Emphasis { ordinary, highlighted };

struct Card {
    std::string title; // as written; the card view upper-cases it
    std::string value;
    std::string detail; // each line feed starts a new line in the card
    Emphasis emphasis = Emphasis::ordinary;

    friend bool operator==(const Card&, const Card&) = default;
};

// The seven cards in their fixed order. A pure function of the facts.
std::vector<Card> presentCards(const NetworkFacts& facts);

// "panel" or "hotPanel": the palette member the window fills a card with, as
// the JSON report names it.
const char* fillName(Emphasis emphasis);

} // namespace corridex
