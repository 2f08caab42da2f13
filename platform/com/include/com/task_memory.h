// Task memory: blocks handed across COM interfaces and freed by the receiver, whichever
// module it lives in.
#pragma once

#include "win/types.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
// Null is allowed and does nothing.
void CoTaskMemFree(LPVOID block);
