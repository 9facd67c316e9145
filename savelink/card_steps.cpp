/*
 * Gives each stage of a card job its line of text, keeping no state.
 */
#include "savelink/card_steps.h"

namespace savelink {

QString StepText(card::CardStage stage) {
    switch (stage) {
        case card::CardStage::Backup:
            return QStringLiteral("Backing up the card...");
        case card::CardStage::Write:
            return QStringLiteral("Writing the card...");
        case card::CardStage::ReadBack:
            return QStringLiteral("Checking the card...");
        // Leaves the switch for the final return, so every path returns a text.
        case card::CardStage::Read:
            break;
    }
    return QStringLiteral("Reading the card...");
}

}  // namespace savelink
