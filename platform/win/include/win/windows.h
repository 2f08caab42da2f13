// Everything of the Win32 base in one include, for code that would include <windows.h>.
#pragma once

#include "win/clock.h"
#include "win/module.h"
#include "win/strings.h"
#include "win/types.h"
