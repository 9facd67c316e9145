// The words of Savelink's window when a card transfer has ended.
#pragma once

#include <QString>

#include "card/card_jobs.h"

// A card read that did not finish: "Check Sum Error" or "VMU Read Error".
QString ReadFailureText(TransferOutcome outcome);

// The line below a failed transfer's first line that says the converter was disconnected during
// it (with its line break before it); empty for every other outcome.
QString DisconnectedNote(TransferOutcome outcome);

// What the window tells the player once a load has ended; empty when the ending needs no word
// (the player said no, no converter was there, or the load was cancelled). `fileName` is the
// loaded file's name.
QString LoadEndText(const CardLoadResult& result, const QString& fileName);
