// The tray program's start-up: one instance only, the install folder as the current
// folder, the board opened, then the hidden frame with its tray icon.
#pragma once

#include "brisko/ports.h"
#include "brisko/tray_frame.h"

namespace zun::brisko {

enum class StartUp { kRunning, kAlreadyRunning, kNoCard, kNoFrame };

StartUp StartTrayProgram(CRemoteFrame& frame, Board& board);

}  // namespace zun::brisko
