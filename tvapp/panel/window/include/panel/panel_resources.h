// The TV program's own pictures of the control panel, drawn at build time by the skin
// generator and registered as resources of the module that links the panel: bitmap 149
// (the on look of the mute and program-panel buttons), 176 (the signal icon), 177 to 188
// (the audio state icons, mask and picture pairs) and the hand cursor 167.
#pragma once

#include "ui/resources.h"

namespace zun::panel {

inline constexpr int kBitmapOnLook = 149;
inline constexpr int kBitmapSignal = 176;
inline constexpr int kCursorHand = 167;
// The help menu: "Help && About" with About and the manual.
inline constexpr int kMenuHelp = 4005;
inline constexpr UINT kMenuAbout = 4001;
inline constexpr UINT kMenuHelpManual = 4004;

// Registers the pictures once (later calls do nothing) and answers the module they
// belong to, for LoadBitmap and LoadCursor.
HMODULE PanelResourceModule();

// The (mask, picture) bitmap ids of the audio icon for an audio state and the mute flag;
// {0, 0} when nothing is drawn (state 2 without the mute flag).
struct AudioIconIds {
  int mask;
  int picture;
};
AudioIconIds AudioIcon(int audio_state, bool muted);

}  // namespace zun::panel
