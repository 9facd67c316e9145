// What a card transfer that did not finish met, as the error the card jobs return.
#pragma once

#include "card/card_protocol.h"
#include "job/job.h"

job::Error TransferError(TransferOutcome outcome);
