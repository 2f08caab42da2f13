// Kept for tests that include it by this name: the test support now lives in ui/testing.
#pragma once

#include "../testing/include/ui/testing/virtual_x.h"
