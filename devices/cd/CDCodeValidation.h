// Checks of the two identification codes a CD carries in its Q sub-channel:
// the Media Catalog Number (13 digits) and the International Standard
// Recording Code (CCoooYYnnnnn: 2 capital letters, 3 capital letters or
// digits, 7 digits). An empty text is valid: it means "no code".
#pragma once

#include "foundation/KString.h"

bool IsValidMCN(const KString& mcn);
bool IsValidISRC(const KString& isrc);
