// What a card transfer that did not finish met, as the error the card jobs return.
#pragma once

#include "job/job.h"
#include "savelink/card_protocol.h"

job::Error TransferError(TransferOutcome outcome);
