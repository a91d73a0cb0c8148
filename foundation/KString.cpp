#include "foundation/KString.h"
