// Everything of the Win32 base in one include, for code that would include <windows.h>.
#pragma once

#include "win/clock.h"
#include "win/files.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/process.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/strings.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/types.h"
