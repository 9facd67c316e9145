// The step a card job is in, as the window shows it above its bar: the same words for a load of
// the whole card and for a change of single saves on the converter's card.
#pragma once

#include <QString>

#include "card/card_jobs.h"

namespace savelink {

// "Backing up the card...", "Writing the card...", "Checking the card..." (the read back, after
// which "Finish" means written and read back the same), and "Reading the card...".
QString StepText(card::CardStage stage);

}  // namespace savelink
