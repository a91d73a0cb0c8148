// The log text of a failed ASPI request, from its request status, host
// adapter status, target status and sense area. Texts are entries of the
// text table; 0 stands for an empty text.
#pragma once

#include "foundation/KString.h"

#include <cstdint>

class LanguageManager;

namespace DrvLib {

// The text id; 0 for no text.
int DecodeSenseTextId(uint8_t requestStatus, uint8_t adapterStatus, uint8_t targetStatus, const uint8_t* sense);

// The text of DecodeSenseTextId, through texts (null: the built-in table).
KString DecodeSense(uint8_t requestStatus, uint8_t adapterStatus, uint8_t targetStatus, const uint8_t* sense,
                    LanguageManager* texts);

}  // namespace DrvLib
